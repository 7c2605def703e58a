// The pelmora Python module: the process's one machine, loaded, run, looked at and poked from a
// script through the same loader, key table and pass as pelmora-headless.
#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "environmentSource.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "machine/romSize.h"
#include "shell/condition/condition.h"
#include "shell/condition/symbols.h"
#include "shell/debug/debugMessage.h"
#include "shell/files/inputFile.h"
#include "shell/files/outputFile.h"
#include "shell/files/pngFile.h"
#include "shell/headless/headlessCompare.h"
#include "shell/headless/headlessRecord.h"
#include "shell/run/bufferFrame.h"
#include "shell/run/keyQueue.h"
#include "shell/run/keys.h"
#include "shell/run/pass.h"
#include "shell/run/romCheck.h"
#include "shell/run/romLoad.h"
#include "shell/state/battery.h"
#include "shell/state/bufferFrameState.h"
#include "shell/state/saveState.h"
#include "shell/state/stateSections.h"
#include "sound/sound.h"
#include "sound/soundListen.h"
#include "video/video.h"

namespace py = pybind11;

namespace {

// ---------------------------------------------------------------------------------------------
// Errors beyond Python's own: a ROM that cannot be opened or loaded (an OSError), a state that
// does not fit this machine (a ValueError).
PyObject* romError = nullptr;
// Both error objects are null until the module's init function makes them, and the references they
// then hold are kept for the life of the process, so the functions here can raise them without
// counting references.
PyObject* stateError = nullptr;

// Sets the Python error and throws at once: error_already_set takes the pending error out of the
// interpreter and carries it through the C++ frames until pybind11 hands it back to Python. The
// caller must hold the GIL, since both steps touch Python objects.
[[noreturn]] void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

// RomError's kinds for the reasons the system gives, so that a script can catch a missing ROM as
// FileNotFoundError (with errno and filename set) as it would for open().
PyObject* romNotFoundError = nullptr;
PyObject* romPermissionError = nullptr;
PyObject* romIsADirectoryError = nullptr;

// Raises RomError (or the kind the reason names) with errno, the message and the file name, as
// OSError(errno, message, filename) holds them; a reason no errno gives is plain RomError(message).
[[noreturn]] void raiseRom(const std::string& message, const std::string& file, const char* reason) {
    // The reason arrives as text, not as a number, so the errno is found by comparing that text
    // with strerror's for each row. OSError picks a subclass from errno only when it is called
    // directly, never through a subclass of it, which is why the table names the type for each
    // number itself.
    const struct {
        int number;
        PyObject* type;
    } kinds[] = {{ENOENT, romNotFoundError},  {ENOTDIR, romNotFoundError},    {EACCES, romPermissionError},
                 {EPERM, romPermissionError}, {EISDIR, romIsADirectoryError}, {ELOOP, romError},
                 {ENAMETOOLONG, romError}};
    for (const auto& kind : kinds) {
        // With the reason "No such file or directory" the ENOENT row matches and RomNotFoundError
        // is built with that errno. A null reason or one matching no row falls through the loop to
        // the plain RomError below.
        if (reason != nullptr && std::strcmp(reason, std::strerror(kind.number)) == 0) {
            // The O& pair has PyUnicode_DecodeFSDefault turn the file name into a str by the file
            // system's own encoding, so filename reads as it would in an error from open().
            py::object error = py::reinterpret_steal<py::object>(PyObject_CallFunction(
                kind.type, "isO&", kind.number, message.c_str(), PyUnicode_DecodeFSDefault, file.c_str()));
            // A failed construction has left its own Python error pending; that one is passed on,
            // as there is no object to raise.
            if (!error) {
                throw py::error_already_set();
            }
            // PyErr_SetObject takes a reference of its own, so the one held by error can be
            // dropped when the throw unwinds this scope.
            PyErr_SetObject(kind.type, error.ptr());
            throw py::error_already_set();
        }
    }
    raise(romError, message);
}

// Arguments are converted here rather than by pybind11, so that a wrong type or a huge number
// gets Python's plain TypeError or OverflowError instead of a list of signatures.
int64_t intArgument(const py::handle& value, const std::string& what) {
    // PyNumber_Index takes ints and whatever has __index__, numpy's integers among them, and
    // refuses floats and strings instead of rounding or parsing them. A bool passes, being an int:
    // True counts as 1.
    PyObject* index = PyNumber_Index(value.ptr());
    if (index == nullptr) {
        // Python's own error is dropped for one that names the argument.
        PyErr_Clear();
        raise(PyExc_TypeError, what + " must be an int, not " + Py_TYPE(value.ptr())->tp_name);
    }
    int overflow = 0;
    // On a number beyond 64 bits this returns -1 and sets overflow without raising, so overflow
    // has to be looked at: a result of -1 with overflow 0 is a real -1.
    const long long number = PyLong_AsLongLongAndOverflow(index, &overflow);
    // Released before the check below, because raise() throws and would skip a later release.
    Py_DECREF(index);
    if (overflow != 0) {
        raise(PyExc_OverflowError, what + " is out of range: " + py::repr(value).cast<std::string>());
    }
    return number;
}

// An int from lowest to highest (ValueError outside).
int64_t intInRange(const py::handle& value, const std::string& what, int64_t lowest, int64_t highest,
                   const char* note = "") {
    // Both bounds are allowed values. The note is put between the range and the value given:
    // frames=-1 reads "frames must be from 0 to 2147483647 (as pelmora-headless --frames), not
    // -1". A number too large even for 64 bits has already raised OverflowError in intArgument.
    const int64_t number = intArgument(value, what);
    if (number < lowest || number > highest) {
        raise(PyExc_ValueError, what + " must be from " + std::to_string(lowest) + " to " +
                                    std::to_string(highest) + note + ", not " + std::to_string(number));
    }
    return number;
}

// Checks the type itself rather than leaving it to the cast, so that bytes or an int get a
// TypeError naming the argument. The text comes back as UTF-8.
std::string textArgument(const py::handle& value, const std::string& what) {
    if (!py::isinstance<py::str>(value)) {
        raise(PyExc_TypeError, what + " must be a str, not " + Py_TYPE(value.ptr())->tp_name);
    }
    return value.cast<std::string>();
}

// A run is as long as pelmora-headless --frames allows.
constexpr int64_t MAX_RUN_PASSES = INT32_MAX;
constexpr const char* RUN_LIMIT_NOTE = " (as pelmora-headless --frames)";

// ---------------------------------------------------------------------------------------------
// The Game Boy's buttons by their Python names, each the action of a row of the key table, whose
// main key is the event queued.
struct Button {
    const char* name;
    KeyAction action;
};
// The order here is the order of the module's BUTTONS tuple and of the names listed in
// buttonAction's error. The actions also serve as bit numbers in the sets below (1u << action), so
// an action added here must be smaller than the width of unsigned.
constexpr Button BUTTONS[] = {
    {"a", ACTION_BUTTON_A}, {"b", ACTION_BUTTON_B}, {"select", ACTION_SELECT}, {"start", ACTION_START},
    {"up", ACTION_UP},      {"down", ACTION_DOWN},  {"left", ACTION_LEFT},     {"right", ACTION_RIGHT},
};

// Names are matched exactly, case included: "a" is found, while "A" raises ValueError with the
// list "a, b, select, start, up, down, left, right". The list is built from the table, so a new
// row shows up in it without further work.
KeyAction buttonAction(const std::string& name) {
    for (const Button& button : BUTTONS) {
        if (name == button.name) {
            return button.action;
        }
    }
    std::string names;
    for (const Button& button : BUTTONS) {
        names += names.empty() ? "" : ", ";
        names += button.name;
    }
    raise(PyExc_ValueError, "unknown button '" + name + "': the buttons are " + names);
}

// Going through the key table rather than straight to the joypad makes a press from a script the
// same event as the key of that row on the keyboard.
int32_t buttonKey(const std::string& name) {
    return keyRowFor(buttonAction(name)).sym;
}

// A set of buttons from a script: one name, or any iterable of names.
unsigned buttonSet(const py::handle& names) {
    // A str must be tried before the iterable test, since it is iterable too: "start" would be
    // walked letter by letter, and "ab" would pass as the two buttons a and b instead of being
    // refused as an unknown name.
    if (py::isinstance<py::str>(names)) {
        return 1u << buttonAction(names.cast<std::string>());
    }
    if (!py::isinstance<py::iterable>(names)) {
        raise(PyExc_TypeError, std::string("buttons must be a button name or an iterable of names, not ") +
                                   Py_TYPE(names.ptr())->tp_name);
    }
    // A name given twice sets the same bit again, and an empty iterable leaves 0, no button at
    // all. A bad name throws before the set is returned, so a caller that applies the result has
    // changed nothing by then.
    unsigned set = 0;
    for (const py::handle& name : names) {
        if (!py::isinstance<py::str>(name)) {
            raise(PyExc_TypeError,
                  std::string("a button name must be a str, not ") + Py_TYPE(name.ptr())->tp_name);
        }
        set |= 1u << buttonAction(name.cast<std::string>());
    }
    return set;
}

// The way back from buttonSet: the bits are tested through the table, so a bit without a row in
// BUTTONS has no name and is left out.
py::frozenset buttonNames(unsigned set) {
    py::set names;
    for (const Button& button : BUTTONS) {
        if (set & (1u << button.action)) {
            names.add(button.name);
        }
    }
    return py::frozenset(names);
}

// F1 (reload) never reaches the pass from Python: no name leads to it.
void noReload() {}

// A block handed to numpy (the image, the picture on show). While the machine is open it belongs to
// the machine; closing hands it over to this keeper, so arrays still held read the last bytes
// instead of freed memory or another machine's.
struct BlockKeeper {
    // Null while the machine is open, so that the block has one owner at a time. The constructor
    // also parks the screen's block here until the machine is whole, which frees it if loading
    // throws.
    uint8_t* block = nullptr;  // owned once the machine is closed
};

// The destructor of the capsule that numpy holds as the arrays' base. It runs when the last array
// or view built on the block is gone, which may be long after close(), and it frees the keeper
// along with the block.
void releaseKeeper(void* keeper) {
    BlockKeeper* k = static_cast<BlockKeeper*>(keeper);
    releaseBlock(k->block);
    delete k;
}

// While the machine runs it holds no GIL, so other threads go on; every SIGNAL_INTERVAL of run time
// it takes the GIL back between two passes for Python's signal handlers (Ctrl-C's
// KeyboardInterrupt ends the run there).
constexpr std::chrono::milliseconds SIGNAL_INTERVAL{2};

// os.fspath does the type check: it takes str, bytes and path objects, and raises TypeError for
// the rest.
std::string fsPathText(const py::object& path) {
    std::string text = py::module_::import("os").attr("fspath")(path).cast<std::string>();
    // The file functions take C strings, which end at the first zero byte: "a.gb" followed by a
    // zero and more text would quietly open "a.gb".
    if (text.find('\0') != std::string::npos) {
        raise(PyExc_ValueError, "the path contains a zero byte");
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// Snapshots: the machine as raw bytes, for a search that branches from states thousands of times
// in one process (or its workers, of the same build): no PNG, no packing, no hash of the
// contents, so that taking or restoring one costs a few copies. The bytes: SNAPSHOT_MAGIC, the
// layout word (a snapshot of another build's layout is refused), the ROM's SHA-256, the fields,
// the image, the picture on show, what the surface holds (0 or PIXEL_CLEAR), then the state
// sections (shell/stateSections.h) as a state file holds them: a 4-byte tag, a 4-byte length (in
// this machine's byte order here) and the bytes.
constexpr char SNAPSHOT_MAGIC[4] = {'p', 'm', 'S', 'n'};

// STATE-FIELD-ORDER: every field a state holds, as they lie in the machine record.
// No padding anywhere (the bytes are copied whole, so every one must be a field's).
struct SnapshotFields {
    // The one-byte fields come first and number 16 with the filler (7 registers, 5 flags, 2
    // latches, frameStopped, unused), so the nine 4-byte fields after them start on a multiple of
    // 4 and need no padding: 16 + 36 = 52 bytes. A new byte field should take the filler's place
    // or bring the group to the next multiple of 4.
    uint8_t A, B, C, D, E, H, L;
    uint8_t flagZ, flagN, flagH, flagC, ime;
    uint8_t directionLatch, buttonLatch;
    uint8_t frameStopped;  // a hook stopped the frame at frameSlice (video/video.h)
    // Rounds the one-byte group up to 16. It is written as 0 so that two snapshots of the same
    // machine have the same bytes here.
    uint8_t unused;        // 0
    int32_t PC, SP, cycles, romSizeKB;
    int32_t vblankLineBudget, hblankBudget, oamScanBudget, transferBudget;
    int32_t frameSlice;
};
static_assert(sizeof(SnapshotFields) == 16 + 9 * 4, "the snapshot's fields have no padding");
// With 52 bytes of fields this is 0x01000034. A change of the struct's size changes the word by
// itself; a change that keeps the size, such as two fields swapped, does not, and needs a new top
// byte to have old snapshots refused.
constexpr uint32_t SNAPSHOT_LAYOUT = 0x01000000u | sizeof(SnapshotFields);

// The first 8 bytes are the magic and the layout word. The offsets build on one another: with a
// 32-byte digest the fields start at 40 and the image at 40 + 52 = 92. The single fill byte leaves
// the sections at no particular alignment, so numbers there are copied with memcpy and never read
// through a cast pointer.
constexpr size_t SNAPSHOT_FIELDS_AT = 4 + 4 + sizeof(Sha256Digest);
constexpr size_t SNAPSHOT_IMAGE_AT = SNAPSHOT_FIELDS_AT + sizeof(SnapshotFields);
constexpr size_t SNAPSHOT_PICTURE_AT = SNAPSHOT_IMAGE_AT + IMAGE_SIZE;
constexpr size_t SNAPSHOT_FILL_AT = SNAPSHOT_PICTURE_AT + BUFFER_FRAME_SIZE;
constexpr size_t SNAPSHOT_SECTIONS_AT = SNAPSHOT_FILL_AT + 1;

// The values are matched to SnapshotFields by position alone. Two neighbours of the same type
// swapped here would still compile and put each value in the other's place, so the list must
// follow the struct's order exactly.
SnapshotFields takeFields() {
    const Machine& m = machine;
    return SnapshotFields{m.A,
                          m.B,
                          m.C,
                          m.D,
                          m.E,
                          m.H,
                          m.L,
                          m.flagZ,
                          m.flagN,
                          m.flagH,
                          m.flagC,
                          m.ime,
                          m.directionLatch,
                          m.buttonLatch,
                          static_cast<uint8_t>(m.frameStopped),
                          0,
                          m.PC,
                          m.SP,
                          m.cycles,
                          m.romSizeKB,
                          m.vblankLineBudget,
                          m.hblankBudget,
                          m.oamScanBudget,
                          m.transferBudget,
                          m.frameSlice};
}

// Writes without checking; restoreSnapshot has been through the flags, the ROM size, the budgets
// and the place in the frame before it calls this. A field added to the struct needs a line here
// as well as in takeFields.
void putFields(const SnapshotFields& f) {
    Machine& m = machine;
    m.A = f.A, m.B = f.B, m.C = f.C, m.D = f.D, m.E = f.E, m.H = f.H, m.L = f.L;
    m.flagZ = f.flagZ, m.flagN = f.flagN, m.flagH = f.flagH, m.flagC = f.flagC, m.ime = f.ime;
    m.directionLatch = f.directionLatch, m.buttonLatch = f.buttonLatch;
    m.PC = f.PC, m.SP = f.SP, m.cycles = f.cycles, m.romSizeKB = f.romSizeKB;
    m.vblankLineBudget = f.vblankLineBudget, m.hblankBudget = f.hblankBudget;
    m.oamScanBudget = f.oamScanBudget, m.transferBudget = f.transferBudget;
    m.frameSlice = f.frameSlice, m.frameStopped = f.frameStopped != 0;
}

// The sections are captured first, because their total size has to be known before the bytes
// object is made; the object is then filled in place, which saves building the snapshot in a
// buffer and copying it once more.
py::bytes takeSnapshot(const RomIdentity& rom) {
    std::vector<std::pair<const char*, std::vector<uint8_t>>> sections;
    size_t size = SNAPSHOT_SECTIONS_AT;
    for (const StateSectionKind& kind : stateSectionKinds()) {
        std::vector<uint8_t> bytes;
        // A part with nothing to keep returns false and gets no section; restoreSnapshot tells it
        // so by passing null. The 8 added to the size are the section's tag and length.
        if (kind.capture(bytes)) {
            size += 8 + bytes.size();
            sections.emplace_back(kind.tag, std::move(bytes));
        }
    }
    // Made without initial contents, so all of its bytes must be written below. Filling a bytes
    // object is allowed here because nothing else has a reference to it yet.
    PyObject* object = PyBytes_FromStringAndSize(nullptr, static_cast<py::ssize_t>(size));
    if (object == nullptr) {
        throw py::error_already_set();
    }
    uint8_t* out = reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(object));
    const SnapshotFields fields = takeFields();
    std::memcpy(out, SNAPSHOT_MAGIC, 4);
    std::memcpy(out + 4, &SNAPSHOT_LAYOUT, 4);
    std::memcpy(out + 8, rom.sha256.data(), sizeof(Sha256Digest));
    std::memcpy(out + SNAPSHOT_FIELDS_AT, &fields, sizeof fields);
    std::memcpy(out + SNAPSHOT_IMAGE_AT, machine.memory, IMAGE_SIZE);
    std::memcpy(out + SNAPSHOT_PICTURE_AT, bufferFrame.presented, BUFFER_FRAME_SIZE);
    // One pixel stands for the surface as a whole: restoreSnapshot fills all of it with this
    // value.
    out[SNAPSHOT_FILL_AT] = bufferFrame.surface[0];
    uint8_t* at = out + SNAPSHOT_SECTIONS_AT;
    for (const auto& [tag, bytes] : sections) {
        const uint32_t length = static_cast<uint32_t>(bytes.size());
        std::memcpy(at, tag, 4);
        std::memcpy(at + 4, &length, 4);
        // An empty vector may give a null data(), which memcpy must not be handed even for a
        // length of 0.
        if (length != 0) {
            std::memcpy(at + 8, bytes.data(), length);
        }
        at += 8 + length;
    }
    // Takes over the reference PyBytes_FromStringAndSize returned; borrowing it would add a second
    // one that nothing releases.
    return py::reinterpret_steal<py::bytes>(object);
}

// Checks everything before changing anything: on any error the machine is as it was.
void restoreSnapshot(const uint8_t* data, size_t size, const RomIdentity& rom) {
    // Each call throws, so the code after a check can rely on it: once the size has passed, the
    // fixed part can be read without looking at the size again.
    auto refuse = [](const std::string& why) {
        PyErr_SetString(stateError, ("snapshot: " + why).c_str());
        throw py::error_already_set();
    };
    // The size is compared first, so the bytes are read only when they are there. The message then
    // tells two cases apart: 10 bytes that begin with the magic are a snapshot cut short, while 10
    // other bytes, or fewer than 4, are not a snapshot at all.
    if (size < SNAPSHOT_SECTIONS_AT || std::memcmp(data, SNAPSHOT_MAGIC, 4) != 0) {
        refuse(size >= 4 && std::memcmp(data, SNAPSHOT_MAGIC, 4) == 0
                   ? "damaged: cut short"
                   : "not a snapshot of a pelmora.Machine");
    }
    uint32_t layout;
    // Copied out rather than read in place, because a script's buffer may start at any address.
    std::memcpy(&layout, data + 4, 4);
    if (layout != SNAPSHOT_LAYOUT) {
        refuse("taken by another build of Pelmora");
    }
    // The banks of the ROM are not part of a snapshot, so it makes sense only with the same ROM
    // loaded; the digest settles that whatever the file is called.
    if (std::memcmp(data + 8, rom.sha256.data(), sizeof(Sha256Digest)) != 0) {
        refuse("taken from another ROM, not the loaded " + romTitleText(rom));
    }
    SnapshotFields fields;
    std::memcpy(&fields, data + SNAPSHOT_FIELDS_AT, sizeof fields);
    // The machine's flags are single bits held in whole bytes. A raw copy could bring in any value
    // up to 255, so they are checked before putFields stores them.
    for (uint8_t bit : {fields.flagZ, fields.flagN, fields.flagH, fields.flagC, fields.ime}) {
        if (bit > 1) {
            refuse("damaged: a flag is neither 0 nor 1");
        }
    }
    // The ROM size decides through lastBankOf which bank buffers count as loaded, and those
    // buffers stay as they are on a restore, so it must equal the loaded ROM's. The budgets must
    // be at least 1, but need not be those of a preset.
    if (fields.romSizeKB != machine.romSizeKB || fields.vblankLineBudget < 1 || fields.hblankBudget < 1 ||
        fields.oamScanBudget < 1 || fields.transferBudget < 1) {
        refuse("damaged: its ROM size or cycle budgets are not the machine's");
    }
    // frameSlice runs from 0 to FRAME_SLICES - 1, and frameStopped is a bool kept in a byte, so 0
    // and 1 are its two values.
    if (fields.frameSlice < 0 || fields.frameSlice >= FRAME_SLICES || fields.frameStopped > 1) {
        refuse("damaged: its place in the frame is none");
    }
    const uint8_t fill = data[SNAPSHOT_FILL_AT];
    if (fill != 0 && fill != PIXEL_CLEAR) {
        refuse("damaged: the surface fill is neither 0 nor 255");
    }
    // found and present run parallel to kinds, by index. The sections are gathered and checked in
    // full here and applied only after the last one has passed.
    const std::vector<StateSectionKind>& kinds = stateSectionKinds();
    std::vector<std::vector<uint8_t>> found(kinds.size());
    std::vector<bool> present(kinds.size(), false);
    for (size_t at = SNAPSHOT_SECTIONS_AT; at < size;) {
        uint32_t length;
        // The order matters: size - at cannot wrap since at < size, and the first test makes sure
        // 8 bytes are left before the length is read and before 8 is subtracted. With 12 bytes
        // left, a length of 4 just fits and 5 is refused. It also keeps the step at the loop's end
        // from going past size.
        if (size - at < 8 || (std::memcpy(&length, data + at + 4, 4), length > size - at - 8)) {
            refuse("damaged: a section runs past its end");
        }
        // Sections may come in any order, as they are matched by tag. A tag that no kind has is
        // not an error: its bytes are passed over by their length.
        for (size_t k = 0; k < kinds.size(); ++k) {
            if (std::memcmp(kinds[k].tag, data + at, 4) == 0) {
                found[k].assign(data + at + 8, data + at + 8 + length);
                std::string error;
                // A second section with the same tag is refused without being checked, as there
                // would be no telling which of the two to apply.
                if (present[k] || !kinds[k].check(found[k], error)) {
                    refuse("damaged: section '" + std::string(kinds[k].tag) +
                           "': " + (present[k] ? "given twice" : error));
                }
                present[k] = true;
            }
        }
        at += 8 + length;
    }
    // All checks are behind this point. Any new check belongs above it: a refusal from here on
    // would leave the machine partly the old one and partly the snapshot's.
    putFields(fields);
    std::memcpy(machine.memory, data + SNAPSHOT_IMAGE_AT, IMAGE_SIZE);
    std::memcpy(bufferFrame.presented, data + SNAPSHOT_PICTURE_AT, BUFFER_FRAME_SIZE);
    // The fill is skipped when the first pixel already has the value, which saves a pass over the
    // whole surface when restores follow one another quickly.
    if (bufferFrame.surface[0] != fill) {
        std::memset(bufferFrame.surface, fill, BUFFER_FRAME_SIZE);
    }
    // Each kind is called even when the snapshot had no section for it, with null then, so that a
    // part learns of the restore instead of silently keeping what it held before.
    for (size_t k = 0; k < kinds.size(); ++k) {
        kinds[k].restore(present[k] ? &found[k] : nullptr);
    }
}

// ---------------------------------------------------------------------------------------------
// Hooks: a Python callable run before the instruction at an address. The frame stops there (at
// one of the host's break addresses, or through beforeInstruction while debug messages need every
// instruction), so the machine stands between two instructions (mid-frame) while the callable
// runs outside the frame; the pass then resumes the frame, or the run ends when the callable
// returns True or raises. Nothing is installed while no hook is set.
struct Hooks {
    // Indexed by address, one byte for each of the image's. installHooks gives this very array to
    // the host, so it has to stay in place while hooks are set, which a member of a global does.
    uint8_t at[IMAGE_SIZE] = {};  // not 0 where a hook is set: the host's break map
    // The number of marked bytes in the map, kept by addHook and removeHook so that nobody has to
    // search the map to know whether any hook is set.
    int32_t count = 0;
    // Signed and wider than an address, so that -1 can mean none while address 0 remains usable.
    int64_t stoppedAt = -1;  // the address whose hook stopped the frame, until it is called
    int64_t passedAt = -1;   // its hook has been called: the resumed frame runs that instruction
};
Hooks hooks;

// Suppose a hook at 0x0150. The first arrival there sets stoppedAt and asks for the stop; callHook
// then sets passedAt to 0x0150. The resumed frame comes here with the same address, finds it
// passed and runs the instruction. When the game loops back to 0x0150, passedAt is -1 again and
// the hook stops the frame once more.
void hookBeforeInstruction(uint32_t pc) {
    // Read before the next line clears it.
    const bool passed = hooks.passedAt == pc;
    hooks.passedAt = -1;  // only the first instruction of the resumed frame is passed over
    if (hooks.at[pc] && !passed) {
        hooks.stoppedAt = pc;
        host.stopRequested = true;
    }
}

// The ROM's debug messages (LD D,D, shell/debug/debugMessage.h), collected while asked for.
constexpr size_t MAX_KEPT_MESSAGES = 100000;  // the oldest go first past this many
// Kept in one struct so that close() can put the switch, the texts and the clocks back to their
// start in a single assignment.
struct DebugMessages {
    bool on = false;
    std::deque<std::string> seen;
    MessageClocks clocks;
};
DebugMessages debugMessages;

// Before each instruction while hooks or messages are on: the hooks first; an instruction whose
// hook stops the frame is read for a message once, when the resumed frame runs it.
void beforeInstruction(uint32_t pc) {
    if (hooks.count > 0) {
        hookBeforeInstruction(pc);
        if (host.stopRequested) {
            return;
        }
    }
    std::string text;
    // The opcode is compared first, so the longer look at the bytes that follow happens only at
    // instructions that could start a message.
    if (debugMessages.on && machine.memory[pc] == MESSAGE_OPCODE &&
        readDebugMessage(pc, debugMessages.clocks, text)) {
        // The cap keeps a ROM that prints without end from using up memory during a long run; a
        // deque drops its oldest text without moving the others.
        if (debugMessages.seen.size() == MAX_KEPT_MESSAGES) {
            debugMessages.seen.pop_front();
        }
        debugMessages.seen.push_back(text);
    }
}

// While messages are read, the instructions are watched one by one, the hooks with them; hooks
// alone are the host's break addresses, which cost nothing at the other addresses. The until()
// conditions' own watch is kept.
void installHooks() {
    // The one place where the host's callback, break map and watch switch are set, worked out
    // afresh from debugMessages.on, hooks.count and the condition's watch. It must be called after
    // any change to these. With two hooks and messages off the host gets the map; with messages on
    // it gets the callback and no map; with neither it gets null for both.
    const bool watching = debugMessages.on;
    host.beforeInstruction = watching ? beforeInstruction : nullptr;
    // The map is withheld while the callback is in use, because beforeInstruction already looks at
    // the hooks; with both installed, one hook could stop the frame by two ways.
    host.breakMap = hooks.count > 0 && !watching ? hooks.at : nullptr;
    host.watch.active = watching || host.watch.ldbb || host.watch.addressCount > 0;
}

// Whether a state can keep a frame stopped midway (a section for it).
bool statesKeepFramePosition() {
    // Asks the list of section kinds rather than assuming, so saveStateBytes refuses a frame
    // stopped midway only when no kind with this tag is there to hold its position.
    for (const StateSectionKind& kind : stateSectionKinds()) {
        if (std::strcmp(kind.tag, "fpos") == 0) {
            return true;
        }
    }
    return false;
}

// The bytes the game has sent through the link port (SB, sent by a write to SC with bit 7 set).
std::string serialBytes;

// Installed as the host's callback by the constructor. The byte goes to two places: serialBytes,
// which the serial property returns whole, and the transcript that conditions search. Both are
// cleared when a Machine is opened and when it is closed.
void keepSerial(uint8_t value) {
    serialBytes.push_back(static_cast<char>(value));
    noteSerialByte(value);  // what until()'s serial~TEXT looks in
}

class PyMachine;
// This pointer is what being open means: a Machine is open exactly when it points to it. The
// constructor sets it once everything has succeeded, and close() clears it last.
PyMachine* openMachine = nullptr;  // the one open Machine of the process, or null
// A forked child inherits openMachine along with the rest of the memory, so the pointer alone
// cannot tell a Machine opened here from a copy of the parent's; comparing this with getpid()
// does.
pid_t openProcess = 0;             // the process that opened it

// ---------------------------------------------------------------------------------------------
class PyMachine {
   public:
    // The path, the symbol file and the check for another open Machine come before the shared
    // machine record is touched, so a mistake in the arguments leaves an open Machine undisturbed.
    // Everything after that is arranged so that a throw frees what was made, since a constructor
    // that throws gets no destructor call.
    PyMachine(const py::object& romPath, const py::object& symbolPath, bool withSound) {
        path = fsPathText(romPath);
        if (!symbolPath.is_none()) {
            symbolFile = fsPathText(symbolPath);
            std::string error;
            if (!readSymbolFile(symbolFile, symbols, error)) {
                raise(PyExc_ValueError, "symbols '" + symbolFile + "': " + error);
            }
            for (const std::string& warning : symbols.warnings) {
                std::string text = "symbols '" + symbolFile + "': " + warning;
                // A nonzero result means the script's warning filter turned the warning into an
                // exception, which then has to be passed on.
                if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) != 0) {
                    throw py::error_already_set();
                }
            }
        }
        // A process forked while a Machine was open (multiprocessing's workers) holds its own copy
        // of that machine: a new Machine there closes the copy, never the parent's machine.
        if (openMachine != nullptr && openProcess != getpid()) {
            openMachine->close();
        }
        // Checked again after the close above: in a forked child the pointer is null by now,
        // whereas in the process that opened the Machine it still stands and this one is refused.
        if (openMachine != nullptr) {
            raise(PyExc_RuntimeError,
                  "another pelmora.Machine is open in this process (ROM '" + openMachine->path +
                      "'): Pelmora keeps one machine per process. Close it first (close(), or a with "
                      "block), or run machines side by side in separate processes (multiprocessing)");
        }
        // The capsule owns the keeper from the next line on. The block inside stays null for now,
        // so a failure in between frees the keeper without touching the image, which the machine
        // still owns.
        BlockKeeper* keeper = new BlockKeeper;
        py::capsule base(keeper, releaseKeeper);
        BlockKeeper* shownKeeper = new BlockKeeper;
        py::capsule screenBase(shownKeeper, releaseKeeper);
        uint8_t* shown = static_cast<uint8_t*>(allocateZeroed(BUFFER_FRAME_SIZE));
        if (shown == nullptr) {
            throw std::bad_alloc();
        }
        shownKeeper->block = shown;  // until the machine is whole
        // Must come before the arrays are made, since memoryArray wraps machine.memory as it
        // stands after loading.
        load();
        try {
            // Given a base object, numpy uses the memory in place instead of copying it, and holds
            // the capsule for as long as the array or a view of it lives.
            memoryArray =
                py::array_t<uint8_t>({static_cast<py::ssize_t>(IMAGE_SIZE)}, {1}, machine.memory, base);
            py::array_t<uint8_t> view({SCREEN_HEIGHT, SCREEN_WIDTH}, {SCREEN_WIDTH, 1}, shown, screenBase);
            // An array made this way starts out writable. The flag is cleared on the array itself,
            // so a script gets an error from numpy when it assigns to the screen.
            py::detail::array_proxy(view.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
            screenArray = view;
        } catch (...) {
            // The image keeper's block is still null, so the image is freed here and not a second
            // time by the capsule.
            releaseMachineMemory();
            throw;
        }
        if (withSound) {
            listenToSound(SOUND_RATE_DEFAULT);
        }
        // Only a machine made whole counts as open: a failure above leaves the process free.
        shownKeeper->block = nullptr;
        // From here the machine owns both blocks again. These pointers to the keepers are for
        // close() to hand the blocks back through; the keepers themselves belong to the capsules.
        imageKeeper = keeper;
        screenKeeper = shownKeeper;
        screenBlock = shown;
        openMachine = this;
        openProcess = getpid();
        serialBytes.clear();
        clearSerialTranscript();
        host.serialSent = keepSerial;
    }

    // Lets del, or the end of the last reference, free the machine as close() does. After an
    // explicit close() the call returns at once.
    ~PyMachine() {
        close();
    }

    void close() {
        // Makes a second close harmless and, just as important, keeps an old closed Machine from
        // tearing down one opened after it.
        if (openMachine != this) {
            return;
        }
        // First of all, so that nothing below runs with a hook still installed; it also drops the
        // references to the script's callables, which is why closing needs the GIL.
        removeAllHooks();
        std::string recordingError;
        stopRecording(recordingError);  // a close keeps what was recorded; stop_recording says why not
        debugMessages = DebugMessages{};
        installHooks();
        // The handover comes before the release, and the machine's pointer is cleared, so that
        // releaseMachineMemory leaves the image alone while arrays may still read it.
        imageKeeper->block = machine.memory;  // the keeper frees it once no array is left
        machine.memory = nullptr;
        releaseMachineMemory();
        // If the script holds no array of its own, this drops the last reference: the capsule
        // goes, and with it the keeper and the image. The keeper must not be used after this line,
        // hence the null below.
        memoryArray = py::object();
        imageKeeper = nullptr;
        // The same order as for the image: the block goes to its keeper first, then the array is
        // dropped, which may delete the keeper on the spot.
        screenKeeper->block = screenBlock;
        screenBlock = nullptr;
        screenArray = py::object();
        screenKeeper = nullptr;
        clearKeyQueue();
        host.serialSent = nullptr;
        serialBytes.clear();
        clearSerialTranscript();
        if (sound.on) {
            stopListeningToSound();
        }
        lastSound.clear();
        // Last, so the object counts as the open one through all the steps above.
        openMachine = nullptr;
    }

    void checkOpen() const {
        if (openMachine != this) {
            raise(PyExc_ValueError, "this pelmora.Machine is closed");
        }
        // The thread that runs the passes is let through because hooks are called on it in the
        // middle of a run and may read registers or memory. Another thread can get here since the
        // run gives up the GIL, and would otherwise see the machine change under it.
        if (running && runningThread != PyThread_get_thread_ident()) {
            raise(PyExc_RuntimeError, "this pelmora.Machine is running in another thread");
        }
    }

    // What runs or replaces the machine cannot be done from inside a hook, which the frame waits on.
    void checkNotInHook(const char* what) const {
        // A hook's callable runs inside pass(), with a frame stopped halfway. A nested run, a
        // restore or a close would replace the machine that pass() goes on with once the callable
        // returns.
        if (inHook) {
            raise(PyExc_RuntimeError,
                  std::string(what) +
                      " cannot be called inside a hook: return True from the hook to end the "
                      "run, then call it");
        }
    }

    // screen's block follows the picture on show: brought up to date when a call that runs or
    // loads ends, so that it never shows the surface being drawn.
    void showPresented() {
        if (screenBlock != nullptr) {
            std::memcpy(screenBlock, bufferFrame.presented, BUFFER_FRAME_SIZE);
        }
    }

    // Runs pass(render) until done() says so or maxPasses have run, without the GIL, looking at
    // signals every SIGNAL_INTERVAL. Only the thread that runs may use the machine meanwhile.
    template <typename Done>
    void runPasses(int64_t maxPasses, bool render, Done done) {
        // Marks the run and ends it by scope, so that the flag, the screen and the sound are
        // brought up to date on an exception as well. It is declared before the GIL is released
        // and therefore destroyed after the GIL is back, which its destructor needs: it writes to
        // memory that scripts read.
        struct Running {
            PyMachine& self;
            explicit Running(PyMachine& owner) : self(owner) {
                self.running = true;
                self.runningThread = PyThread_get_thread_ident();
            }
            ~Running() {
                self.running = false;
                self.showPresented();
                // The samples are swapped rather than copied; the buffer that comes back holds the
                // previous run's sound and is emptied for the next.
                self.lastSound.swap(sound.samples);
                sound.samples.clear();
            }
        } runningNow(*this);
        // Starts the sound of this call from nothing, so run(0) leaves an empty lastSound rather
        // than the one of the call before.
        sound.samples.clear();
        py::gil_scoped_release release;
        auto checked = std::chrono::steady_clock::now();
        for (int64_t n = 0; n < maxPasses; ++n) {
            // A pass that a hook or a watched instruction cut short returns false, and done() is
            // then not asked: it judges finished passes. With maxPasses 0 neither is called.
            if (!pass(render) || done()) {
                break;
            }
            auto now = std::chrono::steady_clock::now();
            // Measured in time rather than passes, because taking the GIL may mean waiting for
            // another thread, and a pass can be far shorter than the interval.
            if (now - checked >= SIGNAL_INTERVAL) {
                checked = now;
                py::gil_scoped_acquire acquire;
                if (PyErr_CheckSignals() != 0) {
                    // The throw gives the GIL up again, leaves the loop, takes the GIL back and
                    // then ends the run through Running's destructor. As this stands between two
                    // passes, no frame is left half run by a signal.
                    throw py::error_already_set();
                }
            }
        }
    }

    bool closed() const {
        return openMachine != this;
    }

    // Only appends to the queue; the machine sees nothing of it until a pass takes the event. The
    // sym has to be one of the key table's, as the callers get it from keyRowFor.
    void queueKey(int32_t type, int32_t sym) {
        checkOpen();
        keyQueue.events.push_back(PassEvent{type, sym});
    }

    // One pass, as the programs run it: the first waiting event, the frame, the picture. A hook
    // may stop the frame midway: its callable runs, and the frame goes on, unless the callable
    // ends the run: false is then returned, and the next pass finishes this one (no new event).
    bool pass(bool render) {
        const PassHost passHost = bufferFrameHost(noReload);
        // A frame still stopped belongs to a pass that has already had its event. Taking another
        // here would use up two events in one pass and shift the input that follows.
        if (!machine.frameStopped) {
            PassEvent event;
            if (takeQueuedEvent(event)) {
                takePassEvent(&event, passHost);
            }
        }
        runFrame();
        // One pass may stop many times, once for each hook it meets, and each turn either ends the
        // run or lets the frame go on to the next stop.
        while (machine.frameStopped) {
            // The stop has been answered. Left set, it would still look like a fresh stop to
            // beforeInstruction, which returns early on it and would not read the messages of the
            // resumed frame.
            host.stopRequested = false;
            // A watched instruction of until()'s condition: the run ends there when it holds (the
            // next pass finishes this one), else the frame goes on.
            if (watchStopped()) {
                clearWatchStop();
                // A stop whose condition does not hold falls through to the hook below, since the
                // same instruction may have a hook as well.
                if (watchedMet && watchedMet()) {
                    return false;
                }
            }
            // A stop at a break address is turned into the same note that hookBeforeInstruction
            // leaves, so callHook need not know in which way the hooks were installed.
            if (host.breakStopped) {
                host.breakStopped = false;
                hooks.stoppedAt = host.breakAddress;
            }
            // Ending the run here leaves the frame stopped and the pass uncounted: sound, picture,
            // holds and framesRun are all left to the next pass, which finishes it.
            if (hooks.stoppedAt >= 0 && callHook()) {
                return false;
            }
            runFrame();
        }
        if (sound.on) {
            soundFrameEnded();
        }
        if (render) {
            drawMachinePicture(passHost);
        } else {
            clearUndrawnSurface(passHost);
        }
        // Reached by finished passes alone, so a hold of 3 passes is not shortened by hooks that
        // stop the frame in between.
        countHoldsDown();
        ++framesRun;
        // As pelmora-headless --record: the picture on show after every pass.
        if (recording.gif != nullptr && !recordingFailed) {
            // framesRun has just been raised, so with recordingFrom at 10 the first recorded pass
            // is number 11 - 10 = 1. A failed write does not end the run: the recording takes no
            // more frames and stopRecording reports it.
            recordingFailed = !addGifFrame(recording, bufferFrame.presented, framesRun - recordingFrom);
        }
        return true;
    }

    // The callable of the hook that stopped the frame, with the GIL; true when it ends the run.
    bool callHook() {
        const uint32_t at = static_cast<uint32_t>(hooks.stoppedAt);
        // The notes are settled before the callable runs. Should it raise or end the run, the next
        // run still knows that this hook has been called and starts with the instruction itself
        // instead of calling the hook again.
        hooks.stoppedAt = -1;
        hooks.passedAt = at;
        host.breakPassOver = static_cast<int32_t>(at);  // whichever way the hooks are installed next
        // The passes run without the GIL; the lookup in the map, the callable and its result are
        // all Python objects, so it is held to the end of this method.
        py::gil_scoped_acquire acquire;
        auto found = hookCallbacks.find(at);
        if (found == hookCallbacks.end()) {
            return false;
        }
        // A copy, not a reference into the map: a callable that removes its own hook would
        // otherwise destroy the object while it runs.
        py::object callback = found->second;  // it may remove itself
        // Lets the callable see the picture presented last, which may come from an earlier pass of
        // this same run.
        showPresented();
        struct InHook {
            bool& flag;
            explicit InHook(bool& f) : flag(f) {
                flag = true;
            }
            ~InHook() {
                flag = false;
            }
        } inside(inHook);
        // Passes the existing Python Machine rather than a copy, and gives Python no ownership of
        // it.
        py::object result = callback(py::cast(this, py::return_value_policy::reference));
        // None, which is what a callable without a return statement gives, lets the frame go on,
        // as do False and 0; a value that counts as true ends the run.
        return result.ptr() != Py_None && PyObject_IsTrue(result.ptr()) == 1;
    }

    // record_gif's file: checked as every output is, opened now, written pass by pass, finished
    // by stop_recording or close.
    void startRecording(const std::string& file, int scale) {
        checkOpen();
        if (recording.gif != nullptr) {
            raise(PyExc_RuntimeError, "a GIF is already being recorded into '" + recordingFile.path +
                                          "': stop_recording() first");
        }
        // The new file is checked together with all the files the machine reads, so that recording
        // onto the ROM, the symbol file or a loaded battery file is refused before anything is
        // opened.
        std::vector<NamedFile> files = inputs;
        files.push_back(NamedFile{"recording", file, false, true});
        std::string error;
        if (!checkNamedFiles(files, error)) {
            raise(PyExc_ValueError, "cannot write " + error);
        }
        recordingFile = OutputFile{};
        if (!beginOutputFile(file, false, recordingFile, error)) {
            raise(PyExc_OSError, "cannot write recording '" + file + "': " + error);
        }
        recording = GifRecording{};
        recordingFailed = false;
        // Passes are counted from here, so a recording started after 500 passes still begins at 0.
        recordingFrom = framesRun;
        if (!startGifRecording(recordingFile.file, scale, recording)) {
            finishGifRecording(recording);
            abandonOutputFile(recordingFile);
            raise(PyExc_OSError, "cannot write recording '" + file + "': write failed");
        }
    }

    // Returns false with error when the file could not be written whole.
    bool stopRecording(std::string& error) {
        // Nothing to stop counts as success, which lets close() call this without asking first.
        if (recording.gif == nullptr) {
            return true;
        }
        // The end is in the recording; a recording of no pass holds the picture it started with.
        const int64_t passes = framesRun - recordingFrom;
        // With recordingFrom 100 and framesRun 160, passes is 60; if the recording's last frame is
        // for pass 55, one more is added for 60 so that the final picture lasts to the end. With
        // no pass at all, passes is 0 and this adds the one picture the file has.
        if (!recordingFailed && (passes > recording.lastPass || passes == 0)) {
            recordingFailed = !addGifFrame(recording, bufferFrame.presented, passes);
        }
        // The call stands on the left of the && so that the recording is finished even when an
        // earlier frame failed; the other way round it would be skipped then.
        const bool written = finishGifRecording(recording) && !recordingFailed;
        recording = GifRecording{};
        if (!written) {
            abandonOutputFile(recordingFile);
            error = "write failed";
            return false;
        }
        return finishOutputFile(recordingFile, error);
    }

    void checkBattery(const std::string& file) const {
        const uint8_t type = loadedCartridgeType();
        if (!cartridgeHasBattery(type)) {
            char code[8];
            std::snprintf(code, sizeof code, "%.2X", static_cast<unsigned>(type));
            raise(PyExc_ValueError, std::string("the cartridge (type ") + code + ") has no battery: '" +
                                        file + "' is neither read nor written");
        }
    }

    // An address from an int (0 to 0xFFFF) or a symbol name of the symbol file.
    uint32_t addressOf(const py::handle& where, const char* what) const {
        // A str is taken as a symbol name and never as a number: "0x150" is looked up like any
        // other name and fails unless the symbol file has it. Anything else goes through the
        // integer check, with 0xFFFF as the highest address.
        if (py::isinstance<py::str>(where)) {
            const std::string name = where.cast<std::string>();
            auto found = symbols.address.find(name);
            if (found == symbols.address.end()) {
                raise(PyExc_ValueError,
                      symbolFile.empty()
                          ? "no symbol file was given (symbols=), so '" + name + "' names no address"
                          : "'" + name + "' is not in the symbol file '" + symbolFile + "'");
            }
            return found->second;
        }
        return static_cast<uint32_t>(intInRange(where, what, 0, 0xFFFF));
    }

    void addHook(uint32_t address, const py::object& callback) {
        checkOpen();
        // Checked when the hook is set, where the script's mistake is, rather than in the middle
        // of a later run. The address must lie within the map, which addressOf sees to.
        if (!PyCallable_Check(callback.ptr())) {
            raise(PyExc_TypeError,
                  std::string("callback must be callable, not ") + Py_TYPE(callback.ptr())->tp_name);
        }
        // An address already marked is not counted twice: replacing a callable leaves the count at
        // 1, so one remove_hook is enough to bring it back to 0.
        if (!hooks.at[address]) {
            hooks.at[address] = 1;
            ++hooks.count;
        }
        hookCallbacks[address] = callback;
        installHooks();
    }

    void removeHook(uint32_t address) {
        checkOpen();
        // The map of callables and the marks in hooks.at cover the same addresses, so a failed
        // erase shows that there is nothing to unmark and the count must stay as it is.
        if (hookCallbacks.erase(address) == 0) {
            char text[8];
            std::snprintf(text, sizeof text, "0x%04X", address);
            raise(PyExc_ValueError, std::string("no hook at ") + text);
        }
        hooks.at[address] = 0;
        --hooks.count;
        // When the last hook goes, this takes the break map away from the host again.
        installHooks();
    }

    void removeAllHooks() {
        hookCallbacks.clear();
        // A fresh Hooks also forgets a stop not yet answered and an address passed over, so
        // neither carries over to the next Machine.
        hooks = Hooks{};
        installHooks();
    }

    void run(int64_t frames, bool render) {
        checkOpen();
        checkNotInHook("run()");
        // The test after each pass is always false, so the run ends by its count, by a hook, or by
        // an exception from a signal handler or a hook.
        runPasses(frames, render, [] { return false; });
    }

    bool until(const std::string& text, int64_t maxFrames, bool render) {
        checkOpen();
        checkNotInHook("until()");
        Condition condition;
        std::string error;
        // Parsing comes first and leaves names as names; the second step turns them into
        // addresses. Without a symbol file it gets null instead of an empty table.
        if (!parseCondition(text, condition, error) ||
            !resolveConditionNames(condition, symbolFile.empty() ? nullptr : &symbols, error)) {
            raise(PyExc_ValueError, error);
        }
        bool watchesPicture = false;
        for (const ConditionTerm& term : condition.terms) {
            watchesPicture = watchesPicture || term.kind == TERM_STILL;
        }
        // Without drawing, the presented picture stays the same whatever the game does, and
        // still=N would be met after N passes for no reason of the game's.
        if (watchesPicture && !render) {
            raise(PyExc_ValueError, "condition '" + text + "' watches the picture: it needs render=True");
        }
        // pc=, ldbb, write= and read= watch the instructions of each pass, for this call only, and
        // the condition is looked at right after each instruction they see, as pelmora-headless does.
        const bool watching = conditionWatches(condition);
        stopAtWatchedInstructions(watching);
        // A failure here undoes the switch by hand, as the Unwatch that does it for all later
        // exits does not exist yet.
        if (!watchConditionInstructions({condition}, error)) {
            stopAtWatchedInstructions(false);
            raise(PyExc_ValueError, "condition '" + text + "': " + error);
        }
        // The watch just set has to reach host.watch.active, which this works out together with
        // the hooks and messages.
        installHooks();
        // The picture's stillness is counted from the first pass of this call.
        bufferFrame.watchChanges = watchesPicture;
        bufferFrame.presentedChanged = false;
        int64_t stillPasses = 0;
        bool met = false;
        // Ends the watch on every way out from here, an exception from a hook or Ctrl-C included.
        // Clearing watchedMet matters most: it refers to local variables of this call and must not
        // be callable after it.
        struct Unwatch {
            PyMachine& self;
            ~Unwatch() {
                std::string ignored;
                stopAtWatchedInstructions(false);
                watchConditionInstructions({}, ignored);
                clearWatchStop();
                self.watchedMet = nullptr;
                installHooks();
                bufferFrame.watchChanges = false;
            }
        } unwatch{*this};
        bool metAtInstruction = false;
        // Called by pass() right after a watched instruction, while the frame is stopped. It keeps
        // its answer in metAtInstruction because the run then ends through pass() returning false,
        // without the test after the pass being asked.
        watchedMet = [&] {
            metAtInstruction = conditionHolds(condition, stillPasses);
            return metAtInstruction;
        };
        clearWatchedInstructions();
        runPasses(maxFrames, render, [&] {
            // Passes that change, keep, keep and keep the picture give 0, 1, 2 and 3, so still=3
            // is met after the fourth. The mark is cleared each time so that the next pass is
            // judged on its own.
            stillPasses = bufferFrame.presentedChanged ? 0 : stillPasses + 1;
            bufferFrame.presentedChanged = false;
            // A condition that watches instructions is judged at those instructions alone; asking
            // again at the end of the pass would test registers and memory that have moved on
            // since.
            met = metAtInstruction || (!watching && conditionHolds(condition, stillPasses));
            clearWatchedInstructions();
            return met;
        });
        // Nothing is tested before the first pass, so max_frames=0 returns False even for a
        // condition that already holds. A run that a hook ended also returns False unless the
        // condition was met.
        return met || metAtInstruction;  // met mid-frame: the pass it stopped in is not counted
    }

    // Every file the module writes goes through here: never onto one of the machine's inputs (the
    // ROM, also through a link or under another name), then through the programs' one writer.
    void writeFile(const std::string& what, const std::string& file, const std::function<bool(FILE*)>& body,
                   const std::string& mayReplace = "") {
        checkOpen();
        std::vector<NamedFile> files;
        for (const NamedFile& input : inputs) {
            // Inputs are left out by their label, not their path: save_battery passes "the battery
            // file" and so may write back what load_battery read, while the ROM and the symbol
            // file stay protected. With the empty default nothing is left out.
            if (input.option != mayReplace) {
                files.push_back(input);
            }
        }
        files.push_back(NamedFile{what, file, false, true});
        std::string error;
        if (!checkNamedFiles(files, error)) {
            raise(PyExc_ValueError, "cannot write " + error);
        }
        // The body gets an open file and returns whether it wrote everything; a false from it ends
        // up as the OSError below.
        if (!writeOutputFile(file, body, error)) {
            raise(PyExc_OSError, "cannot write " + what + " '" + file + "': " + error);
        }
    }

    py::bytes snapshot() {
        checkOpen();
        return takeSnapshot(rom);
    }

    void restore(const uint8_t* data, size_t size) {
        checkOpen();
        checkNotInHook("restore()");
        restoreSnapshot(data, size, rom);
        // These notes speak of the place the machine stood at before. Kept, they could make the
        // first hook after the restore be passed over, or call a hook for a stop that the restored
        // machine never made.
        hooks.stoppedAt = hooks.passedAt = -1;
        host.breakPassOver = -1;
        host.breakStopped = false;
        showPresented();
    }

    py::bytes saveStateBytes() {
        checkOpen();
        // A state holds a half-run frame only if there is a section for its position. Refusing is
        // better than writing one that would load as if the frame stood elsewhere.
        if (machine.frameStopped && !statesKeepFramePosition()) {
            raise(PyExc_RuntimeError,
                  "the machine stands midway through a frame (a hook stopped it there), which a state cannot "
                  "keep: snapshot() can, or run(1) finishes the frame");
        }
        std::vector<uint8_t> bytes = saveState(rom);
        return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    // Checks everything before changing anything: on any error the machine is as it was.
    void loadStateBytes(const uint8_t* data, size_t size, const std::string& what) {
        checkOpen();
        checkNotInHook("load_state()");
        std::string error;
        // loadState gets the loaded ROM's identity to compare with; when it refuses, the hook
        // notes below are left alone too, since the machine has not moved.
        if (!loadState(data, size, rom, error)) {
            raise(stateError, what + ": " + error);
        }
        hooks.stoppedAt = hooks.passedAt = -1;
        host.breakPassOver = -1;
        host.breakStopped = false;
        showPresented();
    }

    std::string path;
    std::string header;
    RomIdentity rom;
    // Counts finished passes. Loading a state or restoring a snapshot does not set it back, so it
    // tells how long this Machine has run, not where the game is.
    int64_t framesRun = 0;
    std::vector<int16_t> lastSound;  // the samples of the last run() or until(), left, right, ...
    // Set by until() while its condition watches instructions: whether it holds right after one.
    std::function<bool()> watchedMet;
    std::vector<NamedFile> inputs;  // the files the machine reads, which no output may replace
    std::string symbolFile;         // empty: none given
    SymbolTable symbols;
    py::object memoryArray;
    // Not owned: the capsule behind memoryArray deletes the keeper. The pointer is good while the
    // Machine is open, and close() sets it to null after its last use.
    BlockKeeper* imageKeeper = nullptr;
    py::object screenArray;
    BlockKeeper* screenKeeper = nullptr;
    uint8_t* screenBlock = nullptr;  // what screen shows; the machine's while it is open
    bool running = false;            // passes are running without the GIL
    bool inHook = false;             // a hook's callable is running
    GifRecording recording;          // record_gif: the GIF being written, or none
    OutputFile recordingFile;
    bool recordingFailed = false;
    int64_t recordingFrom = 0;  // frames_run when the recording started
    // Holds a callable for each address marked in hooks.at; the two must change together. Touch it
    // with the GIL held, as its values are counted Python objects.
    std::map<uint32_t, py::object> hookCallbacks;
    // Means something only while running is true; it is left as it was once a run ends.
    unsigned long runningThread = 0;

   private:
    // The programs' load without printing or ending the process: the header report kept as text,
    // the banks, the power-on reset. Every field starts from its program-start value, as in a
    // fresh pelmora-headless.
    void load() {
        // The machine record is shared by the whole process and may still hold the values of a
        // Machine closed earlier, so it is reset before the header is read and the banks are
        // loaded.
        initMachine();
        clearKeyQueue();
        resetBufferFrame();
        const char* why = nullptr;
        if (!readRomHeader(path.c_str(), header, &why)) {
            raiseRom("cannot open ROM '" + path + "': " + why, path, why);
        }
        // pelmora-headless's size rules: too short for a header is refused, past 256 KiB warned of.
        std::string refusal;
        std::string warning;
        if (!checkRomFileSize(path, refusal, warning)) {
            raise(romError, refusal);
        }
        // Under a warning filter that raises, a ROM that is merely too long is not loaded at all:
        // the exception leaves before the banks are read.
        if (!warning.empty() && PyErr_WarnEx(PyExc_RuntimeWarning, warning.c_str(), 1) != 0) {
            throw py::error_already_set();
        }
        if (loadRomBanks(path.c_str(), machine.romSizeKB) == 0) {
            // Looked at before the release below, which would hide the difference: without an
            // image memory ran out, while with one the file itself could not be loaded.
            bool noImage = machine.memory == nullptr;
            releaseMachineMemory();
            if (noImage) {
                throw std::bad_alloc();
            }
            raise(romError, "cannot load ROM '" + path + "': " + LOAD_ERROR_MESSAGE);
        }
        resetCpu();
        // The ROM as states name it: its file's bytes, read as loaded.
        std::string error;
        // Needed by the snapshots and states, which carry the ROM's digest. A ROM that cannot be
        // identified is therefore not kept, and the memory loaded for it is given back here, since
        // no destructor will run.
        if (!identifyRom(path, rom, error)) {
            releaseMachineMemory();
            raise(romError, "cannot read ROM '" + path + "': " + error);
        }
        // Kept by where it is now, so that a later change of the working folder changes nothing.
        char* resolved = realpath(path.c_str(), nullptr);
        // realpath gives null when it cannot resolve the path, and the path as given is used then.
        // The result is copied into a string, so the buffer it allocated can be freed on the next
        // line; freeing null does nothing.
        inputs = {NamedFile{"the ROM", resolved != nullptr ? std::string(resolved) : path, true, false}};
        std::free(resolved);
        if (!symbolFile.empty()) {
            inputs.push_back(NamedFile{"the symbol file", symbolFile, true, false});
        }
    }
};

// A readable and writable register or flag: an int from lowest to highest.
template <typename Field>
void addRegister(py::class_<PyMachine>& cls, const char* name, Field Machine::*field, int64_t lowest,
                 int64_t highest, const char* doc) {
    // The accessors outlive this call, so the name is copied into a string that the setter
    // captures by value, along with the member pointer and the bounds.
    std::string attribute = name;
    cls.def_property(
        name,
        [field](const PyMachine& self) {
            self.checkOpen();
            return static_cast<int64_t>(machine.*field);
        },
        [field, lowest, highest, attribute](PyMachine& self, const py::object& value) {
            self.checkOpen();
            // The range is checked before the cast, so the cast never cuts a value short: a = 256
            // raises "a must be from 0 to 255, not 256" instead of storing 0. Assigning acts on
            // the record at once, without a pass.
            machine.*field = static_cast<Field>(intInRange(value, attribute, lowest, highest));
        },
        doc);
}

template <typename Field>
void addReadOnly(py::class_<PyMachine>& cls, const char* name, Field Machine::*field, const char* doc) {
    // Without a setter, Python itself refuses an assignment with AttributeError.
    cls.def_property_readonly(
        name,
        [field](const PyMachine& self) {
            self.checkOpen();
            return static_cast<int64_t>(machine.*field);
        },
        doc);
}

const char* presetName() {
    // Null means that the budgets match no preset. A snapshot may bring such budgets in, as it is
    // only asked for values of at least 1.
    const BudgetPreset* preset = budgetPresetOf(machine);
    return preset != nullptr ? preset->name : "other";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
PYBIND11_MODULE(pelmora, module) {
    module.doc() = R"(Pelmora's Game Boy (DMG) machine inside a Python script.

The same machine, ROM loader, key table and main-loop pass as the pelmora and pelmora-headless
programs: a script gets exactly what pelmora-headless gets, frame for frame.

    import pelmora
    with pelmora.Machine("build/demo/demo.gb") as gb:
        gb.run(60)
        gb.press("right")
        gb.run(30)
        print(gb.memory[0xFE01], gb.screen.shape)

One Machine can be open per process (the emulator keeps one machine record); run machines side
by side in separate processes.)";
    module.attr("__version__") = PELMORA_VERSION;
    // A lambda called on the spot; the tuple follows the order of the table, so both lists of
    // names come from one place.
    module.attr("BUTTONS") = [] {
        py::tuple names(std::size(BUTTONS));
        for (size_t i = 0; i < std::size(BUTTONS); ++i) {
            names[i] = BUTTONS[i].name;
        }
        return names;
    }();
    module.attr("SCREEN_WIDTH") = SCREEN_WIDTH;
    module.attr("SCREEN_HEIGHT") = SCREEN_HEIGHT;

    romError = PyErr_NewExceptionWithDoc("pelmora.RomError",
                                         "A ROM file that cannot be opened or loaded; the message says why.",
                                         PyExc_OSError, nullptr);
    // The attribute takes a reference of its own through the handle, so the global stays valid
    // even if a script deletes the name from the module.
    module.attr("RomError") = py::handle(romError);
    const struct {
        const char* name;
        PyObject* base;
        PyObject** type;
        const char* doc;
    } romKinds[] = {
        {"pelmora.RomNotFoundError", PyExc_FileNotFoundError, &romNotFoundError,
         "A ROM file that does not exist."},
        {"pelmora.RomPermissionError", PyExc_PermissionError, &romPermissionError,
         "A ROM file that may not be read."},
        {"pelmora.RomIsADirectoryError", PyExc_IsADirectoryError, &romIsADirectoryError,
         "A folder given as a ROM."},
    };
    for (const auto& kind : romKinds) {
        // Two bases, so that either except clause catches it: a missing ROM is both a RomError and
        // a FileNotFoundError. RomError has to exist before this loop runs.
        py::tuple bases = py::make_tuple(py::handle(romError), py::handle(kind.base));
        *kind.type = PyErr_NewExceptionWithDoc(kind.name, kind.doc, bases.ptr(), nullptr);
        if (*kind.type == nullptr) {
            throw py::error_already_set();
        }
        // Strips the module's name: "pelmora.RomNotFoundError" becomes the attribute
        // "RomNotFoundError".
        module.attr(std::strchr(kind.name, '.') + 1) = py::handle(*kind.type);
    }
    stateError = PyErr_NewExceptionWithDoc(
        "pelmora.StateError", "A state that is not one, is damaged, or was saved from another ROM.",
        PyExc_ValueError, nullptr);
    module.attr("StateError") = py::handle(stateError);

    py::class_<PyMachine> cls(module, "Machine", R"(The Game Boy with a ROM loaded and reset, ready to run.

Machine(rom_path) loads the ROM as the programs do (str, bytes or os.PathLike). A file that
cannot be opened raises RomError with the reason ("No such file or directory", "Is a directory",
"a named pipe, not a file"...): RomNotFoundError (also a FileNotFoundError), RomPermissionError
(a PermissionError) and RomIsADirectoryError (an IsADirectoryError) carry errno and filename as
open()'s errors do; a file too short for a cartridge header is a plain RomError. A second open Machine in the same process raises RuntimeError:
close the first (close(), del, or a with block) or use processes.

Machine(rom_path, sound=True) also hears the game's sound: after each run() or until(), sound holds
that call's samples. Off by default: without it the machine runs at full speed.)");
    // symbols and sound can be given by keyword only, which leaves room for further options
    // without breaking calls.
    cls.def(py::init<const py::object&, const py::object&, bool>(), py::arg("rom_path"), py::kw_only(),
            py::arg("symbols") = py::none(), py::arg("sound") = false);
    cls.def_property_readonly(
        "sound",
        [](const PyMachine& self) -> py::object {
            self.checkOpen();
            if (!sound.on) {
                return py::none();
            }
            // lastSound holds left and right by turns, so its length is halved for the shape:
            // 1,600 values make an array of 800 x 2. The array is a copy, which a later run does
            // not change.
            py::array_t<int16_t> samples(
                {static_cast<py::ssize_t>(self.lastSound.size() / 2), py::ssize_t{2}});
            std::memcpy(samples.mutable_data(), self.lastSound.data(),
                        self.lastSound.size() * sizeof(int16_t));
            return std::move(samples);
        },
        R"(With Machine(rom, sound=True): the sound of the last run() or until() call as a numpy int16
array of shape (N, 2), left and right, at sound_rate samples a second; None without sound.)");
    cls.def_property_readonly(
        "sound_rate",
        [](const PyMachine& self) -> py::object {
            self.checkOpen();
            return sound.on ? py::object(py::int_(sound.rate)) : py::none();
        },
        "The samples a second of sound (48000), or None without sound.");
    cls.def(
        "close",
        [](PyMachine& self) {
            // A closed Machine skips the checks, so closing twice stays silent. On an open one
            // checkOpen can only object to a run in another thread, which must not lose its
            // machine midway.
            if (!self.closed()) {
                self.checkOpen();
                self.checkNotInHook("close()");
            }
            self.close();
        },
        R"(Frees the machine so that another can be made. Calling it again does nothing; any other
use afterwards raises ValueError. Arrays taken from memory keep the last bytes, now detached.)");
    cls.def_property_readonly("closed", &PyMachine::closed, "True once close() has run.");
    cls.def("__enter__", [](PyMachine& self) -> PyMachine& {
        self.checkOpen();
        return self;
    });
    // Applies the same checks as close(), and accepts a Machine closed inside the block. It
    // returns None, so an exception raised in the with block goes on to the caller.
    cls.def("__exit__", [](PyMachine& self, const py::args&) {
        if (!self.closed()) {
            self.checkOpen();
            self.checkNotInHook("close()");
        }
        self.close();
    });
    // Works on a closed Machine too, as it reads the object's own fields and not the shared
    // record; a repr that raised would spoil tracebacks and debuggers.
    cls.def("__repr__", [](const PyMachine& self) {
        return "<pelmora.Machine '" + self.path + "' " +
               (self.closed() ? std::string("closed") : "frames_run=" + std::to_string(self.framesRun)) + ">";
    });
    cls.def_readonly("rom_path", &PyMachine::path, "The path the ROM was loaded from.");
    cls.def_property_readonly(
        "header",
        [](const PyMachine& self) {
            self.checkOpen();
            // A title may hold any bytes. Latin-1 has a character for each of the 256 values, so
            // the decoding cannot fail, as UTF-8 could.
            return py::reinterpret_steal<py::str>(PyUnicode_DecodeLatin1(
                self.header.data(), static_cast<py::ssize_t>(self.header.size()), nullptr));
        },
        R"(The cartridge header report the programs print, as text (each byte one character,
Latin-1; the title's bytes as the file holds them; no final line feed).)");

    // Running
    cls.def(
        "run",
        [](PyMachine& self, const py::object& frames, bool render) {
            self.run(intInRange(frames, "frames", 0, MAX_RUN_PASSES, RUN_LIMIT_NOTE), render);
        },
        py::arg("frames") = 1, py::arg("render") = true,
        R"(Runs that many passes of the programs' main loop (0 to 2147483647, as pelmora-headless
--frames): the next waiting key event (if any), one frame of the machine, then the picture drawn
and presented when LCDC bit 7 is set.
render=False skips the drawing, for speed where nothing looks at the picture: the machine runs
exactly the same, and screen keeps the last picture drawn until a pass with render=True.

The machine runs without the GIL: other threads go on meanwhile, and any use of this Machine from
another thread raises RuntimeError until the run ends. Every 2 ms of run time, between two passes,
the run takes the GIL back for Python's signal handlers: Ctrl-C's KeyboardInterrupt (or any
exception a handler raises) ends the run there, the passes run so far counted.)");
    cls.def_property_readonly(
        "frames_run",
        [](const PyMachine& self) {
            self.checkOpen();
            return self.framesRun;
        },
        "Passes run by this Machine since the ROM was loaded.");
    cls.def_property_readonly(
        "frames_presented",
        [](const PyMachine& self) {
            self.checkOpen();
            return bufferFrame.framesPresented;
        },
        "Pictures presented since the ROM was loaded (passes with the display on and render=True).");
    cls.def(
        "press",
        [](PyMachine& self, const py::object& button) {
            // The name is resolved before queueKey is entered, so an unknown button raises and
            // leaves the queue as it was.
            self.queueKey(EVENT_KEYDOWN, buttonKey(textArgument(button, "button")));
        },
        py::arg("button"),
        R"(Queues the key-down of a button: a, b, select, start, up, down, left or right.

Each pass takes one waiting event, as the window's main loop does, so the key acts at the start
of the next pass; several events queued before a pass are taken one per pass, in order. As on the
keyboard, one button of each group (a, b, select, start / the four directions) is held at a time:
pressing one replaces the other, and releasing any of a group releases the whole group.)");
    cls.def(
        "release",
        [](PyMachine& self, const py::object& button) {
            self.queueKey(EVENT_KEYUP, buttonKey(textArgument(button, "button")));
        },
        py::arg("button"), "Queues the key-up of a button (see press).");
    cls.def(
        "fast", [](PyMachine& self) { self.queueKey(EVENT_KEYDOWN, keyRowFor(ACTION_FAST_BUDGETS).sym); },
        "Queues the F2 key: the fast cycle budgets from the next waiting pass on (a shorter frame).");
    cls.def(
        "normal", [](PyMachine& self) { self.queueKey(EVENT_KEYDOWN, keyRowFor(ACTION_NORMAL_BUDGETS).sym); },
        "Queues the F3 key: the normal cycle budgets (the start values).");
    cls.def_property_readonly(
        "preset",
        [](const PyMachine& self) {
            self.checkOpen();
            return presetName();
        },
        "The cycle budgets in force: 'normal' or 'fast'.");
    cls.def_property_readonly(
        "pending_events",
        [](const PyMachine& self) {
            self.checkOpen();
            return keyQueue.events.size();
        },
        "Key events queued and not yet taken by a pass.");
    cls.def(
        "set_buttons",
        [](PyMachine& self, const py::object& buttons) {
            self.checkOpen();
            // The whole set is read and checked first; one bad name in the list raises without any
            // button having changed.
            setHeldButtons(buttonSet(buttons));
        },
        py::arg("buttons"),
        R"(Holds exactly these buttons from now on (a name or an iterable of names; empty releases
all), for agents that choose the input of every pass: unlike press, several buttons of a group
can be held at once (A+B, diagonals), and nothing is queued. The latches are written at once, each
button clearing its bits as its key-down does, and the joypad interrupt is requested when a
button not held before is among them. Ends the holds of buttons left out. Queued events still act
in their passes.)");
    cls.def_property(
        "buttons",
        [](const PyMachine& self) {
            self.checkOpen();
            return buttonNames(heldButtons());
        },
        [](PyMachine& self, const py::object& buttons) {
            self.checkOpen();
            setHeldButtons(buttonSet(buttons));
        },
        R"(The buttons held now, as a frozenset of names read from the joypad latches; assigning
a name or an iterable of names is set_buttons.)");
    cls.def(
        "hold",
        [](PyMachine& self, const py::object& button, const py::object& frames) {
            self.checkOpen();
            KeyAction action = buttonAction(textArgument(button, "button"));
            // At least 1, since the release is counted down at the end of finished passes.
            holdButton(action, static_cast<uint32_t>(
                                   intInRange(frames, "frames", 1, MAX_RUN_PASSES, RUN_LIMIT_NOTE)));
        },
        py::arg("button"), py::arg("frames"),
        R"(Presses the button now, keeping the others held, and releases it after that many passes
(run(frames) ends with it released). Holding it again restarts the count.)");
    cls.def(
        "add_hook",
        [](PyMachine& self, const py::object& address, const py::object& callback) {
            self.addHook(self.addressOf(address, "address"), callback);
        },
        py::arg("address"), py::arg("callback"),
        R"(Calls callback(machine) each time the instruction at address (0 to 0xFFFF, or a name of the
symbol file) is about to run,
during run() and until(). The machine then stands just before that instruction, midway through a
frame: PC is address, the registers, memory, screen (the last picture presented), keys, snapshot()
and the other hooks are all usable; run(), until(), restore(), load_state() and close() raise
RuntimeError there. Returning True ends the run, or raising an exception (which the run then
raises); the next run() goes on from that instruction, first finishing the stopped pass. A state
or a snapshot taken there keeps the place in the frame. One hook per address: adding another replaces it. While any hook is set
each instruction's address is looked up before it runs (a few per cent of the speed; one by one
while debug_messages is on); with none set nothing is looked at.)");
    cls.def(
        "remove_hook",
        [](PyMachine& self, const py::object& address) {
            self.removeHook(self.addressOf(address, "address"));
        },
        py::arg("address"), "Removes the hook at address (ValueError when there is none).");
    cls.def_property(
        "debug_messages",
        [](const PyMachine& self) {
            self.checkOpen();
            return debugMessages.on;
        },
        [](PyMachine& self, const py::object& on) {
            self.checkOpen();
            // A strict test: 1 or "no" would otherwise pass by being true or false in Python's
            // sense, and a mistake would switch the slow loop on.
            if (!py::isinstance<py::bool_>(on)) {
                raise(PyExc_TypeError,
                      std::string("debug_messages must be a bool, not ") + Py_TYPE(on.ptr())->tp_name);
            }
            debugMessages.on = on.cast<bool>();
            // Also when the value stays the same, so setting it to True again is a way to start a
            // fresh list.
            debugMessages.seen.clear();
            installHooks();
        },
        R"(Whether the ROM's debug messages are read (False at first): LD D,D followed by a JR over
0x6464, a type word and the text or a pointer to it, with their %-expressions, as
pelmora-headless --messages reads them. Setting it empties messages. While on, the instructions
run one by one through a slower loop.)");
    cls.def_property_readonly(
        "messages",
        [](const PyMachine& self) {
            self.checkOpen();
            py::list texts;
            for (const std::string& text : debugMessages.seen) {
                texts.append(py::str(text));
            }
            return texts;
        },
        R"(The debug messages read since debug_messages was set, oldest first, as a new list of
str (the last 100,000 at most). States leave it alone.)");
    cls.def_property_readonly(
        "symbols",
        [](const PyMachine& self) {
            self.checkOpen();
            py::dict names;
            for (const auto& [name, address] : self.symbols.address) {
                names[py::str(name)] = address;
            }
            return names;
        },
        R"(The names of the symbol file given as symbols= (SDCC's .noi or RGBDS's .sym, read as
pelmora-headless --symbols reads them) with their addresses, as a new dict; empty without one.
until() conditions and add_hook take these names too.)");
    cls.def(
        "address_of",
        [](const PyMachine& self, const py::object& name) {
            self.checkOpen();
            // Takes a str and nothing else, unlike add_hook, which hands addressOf whatever it
            // gets and so accepts numbers as well.
            return self.addressOf(py::str(textArgument(name, "name")), "name");
        },
        py::arg("name"), "The address of a name of the symbol file (ValueError when it has none).");
    cls.def_property_readonly(
        "serial",
        [](const PyMachine& self) {
            self.checkOpen();
            return py::bytes(serialBytes);
        },
        R"(The bytes the game has sent through the link port since the ROM was loaded (SB, each
time SC is written with bit 7 set, as pelmora-headless --serial writes them). States leave it
alone.)");
    cls.def(
        "load_battery",
        [](PyMachine& self, const py::object& path) {
            self.checkOpen();
            std::string file = fsPathText(path);
            self.checkBattery(file);
            std::string error;
            switch (readBatteryFile(file, error)) {
                case BATTERY_LOADED: break;
                case BATTERY_MISSING:
                    // The reason passed is strerror's own text for ENOENT, which raiseRom finds in
                    // its table; a script can thus catch a missing battery file as
                    // FileNotFoundError.
                    raiseRom("cannot read battery '" + file + "': " + std::strerror(ENOENT), file,
                             std::strerror(ENOENT));
                case BATTERY_BAD: raise(PyExc_ValueError, "cannot read battery '" + file + "': " + error);
            }
            // Added only after the file was read. The label must stay the same text that
            // save_battery gives as mayReplace, or writing the file back would be refused.
            self.inputs.push_back(NamedFile{"the battery file", file, true, false});
        },
        py::arg("path"),
        R"(Reads cartridge RAM (0xA000-0xBFFF, 8,192 bytes) from a battery file, as pelmora-headless
--battery does, for a cartridge with a battery (ValueError otherwise, or for a file of another
size). From then on no output but save_battery may replace that file.)");
    cls.def(
        "save_battery",
        [](PyMachine& self, const py::object& path) {
            self.checkOpen();
            std::string file = fsPathText(path);
            self.checkBattery(file);
            self.writeFile(
                "battery", file,
                [](FILE* out) {
                    return std::fwrite(machine.memory + CARTRIDGE_RAM, 1, CARTRIDGE_RAM_SIZE, out) ==
                           CARTRIDGE_RAM_SIZE;
                },
                "the battery file");
        },
        py::arg("path"),
        R"(Writes cartridge RAM to a battery file through the same writer as screenshot (never onto
the ROM or the symbol file; the battery file read by load_battery may be written back).)");
    cls.def(
        "compare",
        [](const PyMachine& self, const py::object& path) {
            self.checkOpen();
            std::string file = fsPathText(path);
            FILE* in = std::fopen(file.c_str(), "rb");
            if (in == nullptr) {
                raise(PyExc_OSError, "cannot read reference '" + file + "': " + std::strerror(errno));
            }
            ExpectedPicture expected;
            std::string error;
            struct stat info;
            // On Linux fopen can open a folder for reading, so it has to be recognised here. In
            // that case readExpectedPicture is not called and error stays empty, which the message
            // below takes as the sign to say that it is a folder.
            bool read = !(fstat(fileno(in), &info) == 0 && S_ISDIR(info.st_mode)) &&
                        readExpectedPicture(in, expected, error);
            // Closed before the result is looked at, since raise() would leave without closing it.
            std::fclose(in);
            if (!read) {
                raise(PyExc_ValueError,
                      "reference '" + file +
                          "': " + (error.empty() ? std::string(std::strerror(EISDIR)) : "it is " + error));
            }
            return comparePicture(bufferFrame.presented, expected).count;
        },
        py::arg("reference"),
        R"(How many pixels of the picture on show differ from a reference picture (a PNG of 160 x 144
or a whole multiple, as screenshot writes it, or a PGM as pelmora-headless --framebuffer writes
it): 0 when they are the same, as pelmora-headless --expect counts them.)");
    cls.def(
        "record_gif",
        [](PyMachine& self, const py::object& path, const py::object& scale) {
            self.checkOpen();
            std::string file = fsPathText(path);
            self.startRecording(file, static_cast<int>(intInRange(scale, "scale", 1, PICTURE_MAX_SCALE)));
        },
        py::arg("path"), py::arg("scale") = 1,
        R"(Starts recording the passes from now on as an animated GIF, as pelmora-headless --record
writes it, through the same writer as screenshot (never onto the ROM, the symbol or the battery file): the picture on
show after every pass, each shown for its passes at the Game Boy's frame rate. stop_recording()
(or close()) finishes the file.)");
    cls.def(
        "stop_recording",
        [](PyMachine& self) {
            self.checkOpen();
            // Copied for the message before stopRecording works on the record it comes from.
            const std::string file = self.recordingFile.path;
            std::string error;
            if (!self.stopRecording(error)) {
                raise(PyExc_OSError, "cannot write recording '" + file + "': " + error);
            }
        },
        "Finishes the GIF record_gif started (nothing when none is being recorded).");
    cls.def(
        "clear_events",
        [](PyMachine& self) {
            self.checkOpen();
            clearKeyQueue();
        },
        R"(Drops every queued key event and every hold's coming release; the buttons held now stay
held.)");
    cls.def(
        "until",
        [](PyMachine& self, const py::object& condition, const py::object& maxFrames, bool render) {
            std::string text = textArgument(condition, "condition");
            return self.until(text, intInRange(maxFrames, "max_frames", 0, MAX_RUN_PASSES, RUN_LIMIT_NOTE),
                              render);
        },
        py::arg("condition"), py::arg("max_frames"), py::arg("render") = true,
        R"(Runs passes until condition holds after one, at most max_frames of them; returns
whether it was met. The condition is pelmora-headless's --until language, terms separated by
commas, all of which must hold: ADDR=XX[,XX...] (the bytes from ADDR, hexadecimal), still=N (the
picture unchanged for N passes of this call), A=XX ... L=XX, SP=XXXX, PC=XXXX, flagZ=1 ...
(registers and flags), pc=ADDR (an instruction at ADDR ran during the pass), ldbb (LD B,B ran
during the pass). Symbol names are not available here: use addresses.)");

    // Looking and poking
    cls.def_property_readonly(
        "memory",
        [](const PyMachine& self) {
            self.checkOpen();
            return self.memoryArray;
        },
        R"(The 65,536-byte address-space image as a writable numpy uint8 array, without a copy.

Reads and writes go straight to the image, past the bus: writing P1, DIV, DMA or a ROM address
here does not do what the same write by the game would (no joypad latch, no DMA copy, no bank
switch, ROM bytes changed). After close() the array keeps the last bytes, detached.)");
    cls.def_property_readonly(
        "screen",
        [](const PyMachine& self) {
            self.checkOpen();
            return self.screenArray;
        },
        R"(The presented picture: a read-only 144 x 160 numpy uint8 array of pixel values (0, 200,
224, 246, 255; 0 everywhere before the first picture). Always the same array, whose bytes are the
picture on show after each call that runs or loads a state: copy it to keep a picture. After
close() it keeps the last picture, detached.)");
    // The ranges end where the shapes say: 384 x 16 = 6,144 bytes cover 0x8000 to 0x97FF, 2 x 32 x
    // 32 = 2,048 cover 0x9800 to 0x9FFF, and 40 x 4 = 160 cover 0xFE00 to 0xFE9F.
    const struct {
        const char* name;
        uint32_t start;
        std::vector<py::ssize_t> shape;
        const char* doc;
    } views[] = {
        {"tiles",
         0x8000,
         {384, 16},
         "Video RAM's 384 tiles, 16 bytes each (two bytes a row: low bits, then high bits), as a writable "
         "view of "
         "memory."},
        {"tile_maps",
         0x9800,
         {2, 32, 32},
         "The two 32 x 32 tile maps (0x9800 and 0x9C00), a writable view of memory."},
        {"sprites", 0xFE00, {40, 4}, "The 40 sprites of OAM (Y, X, tile, flags), a writable view of memory."},
    };
    for (const auto& view : views) {
        // Copied into the getter by value, because the table is a local of the init function and
        // is gone by the time a script reads the property.
        const uint32_t start = view.start;
        const std::vector<py::ssize_t> shape = view.shape;
        cls.def_property_readonly(
            view.name,
            [start, shape](const PyMachine& self) {
                self.checkOpen();
                py::ssize_t size = 1;
                py::tuple dimensions(shape.size());
                for (size_t i = 0; i < shape.size(); ++i) {
                    size *= shape[i];
                    dimensions[i] = shape[i];
                }
                // A slice with step 1 is a view, and reshaping a contiguous view copies nothing,
                // so an assignment to gb.tiles lands in the machine's image. The view also keeps
                // the image's memory alive after close().
                py::object slice = self.memoryArray[py::slice(start, start + size, 1)];
                return slice.attr("reshape")(dimensions);
            },
            view.doc);
    }
    cls.def(
        "screen_rgb",
        [](const PyMachine& self) {
            self.checkOpen();
            py::array_t<uint8_t> rgb({SCREEN_HEIGHT, SCREEN_WIDTH, 3});
            uint8_t* out = rgb.mutable_data();
            // Both arrays lie row by row without gaps, so one index serves: pixel 1 goes to bytes
            // 3, 4 and 5.
            for (int i = 0; i < BUFFER_FRAME_SIZE; ++i) {
                Rgb colour = paletteColour(bufferFrame.presented[i]);
                out[3 * i] = colour.r;
                out[3 * i + 1] = colour.g;
                out[3 * i + 2] = colour.b;
            }
            return rgb;
        },
        "The presented picture in the window's colours: a new 144 x 160 x 3 uint8 array (RGB).");

    cls.def(
        "screenshot",
        [](PyMachine& self, const py::object& path, const py::object& scaleValue) {
            self.checkOpen();
            std::string file = fsPathText(path);
            const int scale = static_cast<int>(intInRange(scaleValue, "scale", 1, PICTURE_MAX_SCALE));
            self.writeFile("screenshot", file, [scale](FILE* out) {
                return writePng(out, bufferFrame.presented, SCREEN_WIDTH, scale);
            });
        },
        py::arg("path"), py::arg("scale") = 1,
        R"(Writes the presented picture as the PNG pelmora-headless --screenshot writes (RGB, the
window's colours; each pixel a scale x scale block), through the programs' one file writer: where
path leads (links followed), never half-written (a temporary file beside it, renamed into place),
devices and pipes written straight. A path that leads to the ROM raises ValueError and
changes nothing; a file that cannot be written raises OSError.)");

    // States
    cls.def("save_state", &PyMachine::saveStateBytes,
            R"(The machine as it stands between two passes, as the bytes of a state file: the same
format pelmora and pelmora-headless use (a PNG of the picture on show, with the machine, the ROM's
SHA-256 and title in a private chunk). Key events still queued and holds still counting down are
part of it, so that every load of it has the same input coming.)");
    cls.def(
        "load_state",
        [](PyMachine& self, const py::buffer& data) {
            Py_buffer view;
            // Asks for plain contiguous bytes, which bytes, bytearray and memoryview can give; an
            // object that cannot has set its own Python error.
            if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE) != 0) {
                throw py::error_already_set();
            }
            try {
                self.loadStateBytes(static_cast<const uint8_t*>(view.buf), static_cast<size_t>(view.len),
                                    "state");
            } catch (...) {
                // A Py_buffer has no destructor, so it is released on both ways out. Until then
                // the object stays locked: a bytearray, for one, cannot be resized while it is
                // being read.
                PyBuffer_Release(&view);
                throw;
            }
            PyBuffer_Release(&view);
        },
        py::arg("state"),
        R"(Puts the machine back as a state (bytes from save_state or a state file's bytes) holds it:
registers, flags, budgets, latches, the image and the picture on show. Everything is checked
first; StateError says why a state is refused (not a state, damaged, a newer format, made from
another ROM, truncated), and the machine is then left exactly as it was. The queued key events
and holds become the state's (none for a state that has none). frames_run and frames_presented are
left alone.)");
    cls.def("snapshot", &PyMachine::snapshot,
            R"(The machine as it stands between two passes, as raw bytes for restore(): everything
save_state() keeps (registers, flags, budgets, latches, the image, the picture on show, queued key
events and holds, the sections of the other parts), without the PNG, packing or hashing, so that
taking and restoring one costs microseconds. Opaque, for this build of Pelmora and this ROM; it
pickles and crosses to worker processes as bytes.)");
    cls.def(
        "restore",
        [](PyMachine& self, const py::buffer& data) {
            Py_buffer view;
            if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE) != 0) {
                throw py::error_already_set();
            }
            try {
                self.restore(static_cast<const uint8_t*>(view.buf), static_cast<size_t>(view.len));
            } catch (...) {
                // As in load_state, a refused snapshot must still give the caller's buffer back.
                PyBuffer_Release(&view);
                throw;
            }
            PyBuffer_Release(&view);
        },
        py::arg("snapshot"),
        R"(Puts the machine back as snapshot() found it. A snapshot of another ROM or build, or a
damaged one (cut short, out-of-range fields, a bad section), raises StateError and leaves the
machine exactly as it was; the image bytes themselves carry no checksum. frames_run and
frames_presented are left alone, as by load_state.)");
    cls.def(
        "save_state_file",
        [](PyMachine& self, const py::object& path) {
            std::string file = fsPathText(path);
            self.checkOpen();
            // The bytes are complete before the output file is opened, so the writer has nothing
            // left to do but put them out and compare the count.
            std::vector<uint8_t> bytes = saveState(self.rom);
            self.writeFile("state", file, [&bytes](FILE* out) {
                return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
            });
        },
        py::arg("path"),
        R"(Writes save_state()'s bytes to a file, as pelmora-headless --save-state does, through the
same writer as screenshot (never half-written; never onto the ROM: ValueError).)");
    cls.def(
        "load_state_file",
        [](PyMachine& self, const py::object& path) {
            self.checkOpen();
            std::string file = fsPathText(path);
            std::vector<uint8_t> bytes;
            std::string error;
            if (!readStateFile(file, bytes, error)) {
                raise(PyExc_OSError, "cannot read state '" + file + "': " + error);
            }
            // From here on it is load_state with another name in the message, so a file and its
            // bytes are accepted or refused alike.
            self.loadStateBytes(bytes.data(), bytes.size(), "state '" + file + "'");
        },
        py::arg("path"), "load_state() from a state file (pelmora's slots, pelmora-headless --save-state).");

    addRegister(cls, "a", &Machine::A, 0, 255, "Register A.");
    addRegister(cls, "b", &Machine::B, 0, 255, "Register B.");
    addRegister(cls, "c", &Machine::C, 0, 255, "Register C.");
    addRegister(cls, "d", &Machine::D, 0, 255, "Register D.");
    addRegister(cls, "e", &Machine::E, 0, 255, "Register E.");
    addRegister(cls, "h", &Machine::H, 0, 255, "Register H.");
    addRegister(cls, "l", &Machine::L, 0, 255, "Register L.");
    // The full signed range is allowed because the machine keeps PC and SP as 32-bit numbers; a
    // value outside 0 to 0xFFFF is stored as given, not wrapped.
    addRegister(cls, "pc", &Machine::PC, INT32_MIN, INT32_MAX,
                "PC, a signed 32-bit value; fetches take it modulo 0x10000.");
    addRegister(cls, "sp", &Machine::SP, INT32_MIN, INT32_MAX,
                "SP, a signed 32-bit value; stack accesses take it modulo 0x10000.");
    addRegister(cls, "flag_z", &Machine::flagZ, 0, 1, "The zero flag, 0 or 1.");
    addRegister(cls, "flag_n", &Machine::flagN, 0, 1, "The subtract flag, 0 or 1.");
    addRegister(cls, "flag_h", &Machine::flagH, 0, 1, "The half-carry flag, 0 or 1.");
    addRegister(cls, "flag_c", &Machine::flagC, 0, 1, "The carry flag, 0 or 1.");
    addRegister(cls, "ime", &Machine::ime, 0, 1, "The interrupt master enable, 0 or 1.");
    addReadOnly(cls, "cycles", &Machine::cycles, "The cost counter of the last slice.");
    addReadOnly(cls, "direction_latch", &Machine::directionLatch,
                "The joypad byte of the direction pad (0xCF: none held).");
    addReadOnly(cls, "button_latch", &Machine::buttonLatch,
                "The joypad byte of the buttons (0xCF: none held).");
    addReadOnly(cls, "rom_size_kb", &Machine::romSizeKB, "The ROM size from the header, in KiB.");

    // pelmora.Env, in Python over the names above.
    py::exec(ENVIRONMENT_SOURCE, module.attr("__dict__"));
}
