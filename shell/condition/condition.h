// The condition language of pelmora-headless's --until and --fail-if, parsed and looked at after
// a pass. Kept apart from the program, so other hosts (a Python module) can use the same language.
//
// A condition is a comma-separated list of terms, all of which must hold:
//   ADDRESS=BYTE[,BYTE...]  memory from ADDRESS holds these bytes (ADDRESS 0x and 1-4 hex digits,
//                           or a symbol name; each BYTE 1-2 hex digits, 0x optional)
//   still=N                 the picture has not changed for N passes
//   REGISTER=VALUE          A B C D E H L (a byte), SP PC (1-4 hex digits; PC and SP compared as
//                           16-bit addresses), flagZ flagN flagH flagC (0 or 1); hex, 0x optional
//   pc=ADDRESS              an instruction at ADDRESS (or a symbol's) ran during the pass
//   ldbb                    LD B,B (0x40), the customary software breakpoint, ran during the pass
// A comma followed by a piece without '=' continues the bytes of the term before it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/condition/symbols.h"

enum TermKind {
    TERM_BYTES,     // memory from address holds bytes
    TERM_STILL,     // the presented picture has not changed for stillPasses passes
    TERM_REGISTER,  // a register or flag holds value
    TERM_RAN,       // an instruction at address ran during the pass
    TERM_LDBB,      // LD B,B ran during the pass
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
    REGISTER_COUNT
};

struct ConditionTerm {
    TermKind kind = TERM_BYTES;
    std::string text;      // the term as written ("wResult=00")
    std::string name;      // the symbol that gives address, when one does
    bool resolved = true;  // false while a name still has to be looked up (resolveConditionNames)
    uint32_t address = 0;  // TERM_BYTES, TERM_RAN
    std::vector<uint8_t> bytes;
    int32_t stillPasses = 0;
    ConditionRegister reg = REGISTER_A;
    uint32_t value = 0;
};

struct Condition {
    std::string text;  // as written
    std::vector<ConditionTerm> terms;
};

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
// resolved), and makes it active when there are any; clears it otherwise. False with error when
// more than MAX_WATCHED_ADDRESSES different addresses are asked for.
bool watchConditionInstructions(const std::vector<Condition>& conditions, std::string& error);

// Forgets what the watch has noted: called before each pass.
void clearWatchedInstructions();

// Whether every term holds now: the machine after a pass, the watch's notes of that pass, and
// stillPasses, the passes the picture has stayed the same.
bool conditionHolds(const Condition& condition, int64_t stillPasses);

// What each term looked at held, for a message: "0xC0A0 held 01; B held 0x03".
std::string conditionFindings(const Condition& condition, int64_t stillPasses);
