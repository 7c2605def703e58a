// The condition language of pelmora-headless's --until and --fail-if (and of the debugger and the
// Python module), parsed, and looked at after a pass or right after a watched instruction. One
// grammar in one home: its forms are the table conditionForms below, from which the messages,
// --help, the manual page and docs/ci.md are made.
//
// A condition is a comma-separated list of terms, all of which must hold. A comma followed by a
// piece without an operator continues the bytes of an ADDRESS=BYTE term before it; a comma in
// serial~TEXT is written \,.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/condition/symbols.h"

enum TermKind {
    TERM_BYTES,     // memory from address holds bytes, or its byte compares with values
    TERM_STILL,     // the presented picture has not changed for stillPasses passes
    TERM_REGISTER,  // a register, pair or flag compares with values
    TERM_RAN,       // an instruction at address ran during the pass
    TERM_LDBB,      // LD B,B ran during the pass
    TERM_SERIAL,    // the serial bytes sent so far contain serialText
    TERM_WRITE,     // an instruction wrote data in address-lastAddress during the pass
    TERM_READ,      // an instruction read data in address-lastAddress during the pass
};

enum ConditionRegister {
    REGISTER_A,
    REGISTER_B,
    REGISTER_C,
    REGISTER_D,
    REGISTER_E,
    REGISTER_H,
    REGISTER_L,
    REGISTER_SP,
    REGISTER_PC,
    REGISTER_FLAG_Z,
    REGISTER_FLAG_N,
    REGISTER_FLAG_H,
    REGISTER_FLAG_C,
    REGISTER_BC,
    REGISTER_DE,
    REGISTER_HL,
    REGISTER_AF,  // A and the flags packed as PUSH AF packs them
    REGISTER_COUNT
};

enum CompareOp {
    COMPARE_EQUAL,      // = : equals one of values
    COMPARE_NOT_EQUAL,  // != : equals none of values
    COMPARE_LESS,       // < : below values[0]
    COMPARE_GREATER,    // > : above values[0]
};

struct ConditionTerm {
    TermKind kind = TERM_BYTES;
    std::string text;            // the term as written ("wResult=00")
    std::string name;            // the symbol that gives address, when one does
    bool resolved = true;        // false while a name still has to be looked up (resolveConditionNames)
    uint32_t address = 0;        // TERM_BYTES, TERM_RAN, and the first of TERM_WRITE and TERM_READ
    std::string lastName;        // the symbol that gives lastAddress, when one does
    uint32_t lastAddress = 0;    // TERM_WRITE, TERM_READ: the range's last address
    std::vector<uint8_t> bytes;  // TERM_BYTES: the bytes from address (one unless a list)
    int32_t stillPasses = 0;     // TERM_STILL
    ConditionRegister reg = REGISTER_A;
    uint32_t value = 0;            // TERM_REGISTER: values[0]
    std::vector<uint32_t> values;  // TERM_BYTES (one byte), TERM_REGISTER: the alternatives
    CompareOp op = COMPARE_EQUAL;
    uint32_t mask = 0xFFFF;         // ANDed with what is looked at before comparing
    std::string serialText;         // TERM_SERIAL, escapes decoded
    mutable size_t serialSeen = 0;  // TERM_SERIAL: bytes of the transcript already searched
    mutable bool serialFound = false;
};

// One form of term, for the messages, --help, the manual page and the docs.
struct ConditionForm {
    const char* form;     // "pc=ADDRESS"
    const char* meaning;  // what must be so for it to hold
    bool watches;         // an instruction-watching term
};
extern const ConditionForm conditionForms[];
extern const size_t conditionFormCount;
// The I/O registers a condition names (LY, STAT, NR52...), with their addresses.
struct IoRegisterName {
    const char* name;
    uint32_t address;
};
extern const IoRegisterName ioRegisterNames[];
extern const size_t ioRegisterNameCount;

// The forms as --help shows them: one per line after indent, the meanings in a column, then the
// rules shared by every form.
std::string conditionHelpText(const std::string& indent);
// The same as a Markdown table with the rules after it (docs/ci.md holds it verbatim; a test
// compares).
std::string conditionMarkdown();

struct Condition {
    std::string text;  // as written
    std::vector<ConditionTerm> terms;
};

// Whether a term watches instructions (pc=, ldbb, write=, read=): a condition with one is looked
// at right after each instruction its watch terms see, not after the pass.
bool termWatches(const ConditionTerm& term);
bool conditionWatches(const Condition& condition);

// Parses a condition. Names are left unresolved for resolveConditionNames. On failure error says
// what is wrong. Never prints.
bool parseCondition(const std::string& text, Condition& condition, std::string& error);

// Whether a condition reads name as something other than a symbol: a register (A, SP, flagZ...)
// or a word of the language (pc, still). A symbol of that name can never be named in a condition.
bool isConditionWord(const std::string& name);

// Looks every symbol name of condition up in symbols (null: no symbol file was given) for its
// address. A name that is not there is an error.
bool resolveConditionNames(Condition& condition, const SymbolTable* symbols, std::string& error);

// Points host.watch at the instructions the conditions' pc= and ldbb terms look for (all
// resolved), and the data watch at their write= and read= ranges, hanging the data observers on
// host.dataWritten and host.dataRead (after whatever was there, which they call first); makes the
// watches active when there are any and clears them otherwise. False with error when more than
// MAX_WATCHED_ADDRESSES different pc= addresses are asked for.
bool watchConditionInstructions(const std::vector<Condition>& conditions, std::string& error);

// With stop on, an instruction that a watch term sees (a watched pc= or LD B,B, a write or read in
// a watched range) asks the frame to stop right after it (host.stopRequested), so the host can
// look at the watching conditions there (watchStopInstruction names it) and resume. Off (the
// default), the watch only notes what ran for the end of the pass.
void stopAtWatchedInstructions(bool stop);
// Whether a stop of the frame came from the watch, and the address of the instruction that made it
// (0 when none): cleared by clearWatchStop before the frame resumes.
bool watchStopped();
uint32_t watchStopInstruction();
void clearWatchStop();

// Forgets what the watch has noted: called before each pass.
void clearWatchedInstructions();

// The serial bytes sent so far, which serial~TEXT looks in: the host passes each byte sent on
// (host.serialSent) to noteSerialByte; clearSerialTranscript starts a new run.
void noteSerialByte(uint8_t value);
void clearSerialTranscript();
const std::string& serialTranscript();

// Whether every term holds now: the machine after a pass (or after a watched instruction), the
// watch's notes of that pass, the serial bytes sent so far, and stillPasses, the passes the picture
// has stayed the same.
bool conditionHolds(const Condition& condition, int64_t stillPasses);

// What each term looked at held, for a message: "0xC0A0 held 01; B held 0x03".
std::string conditionFindings(const Condition& condition, int64_t stillPasses);
