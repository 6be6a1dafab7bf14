/*
 * Assembles Direct3D shader text of versions 1.0 and 1.1 into token words, and writes a whole
 * shader library from texts it generates itself. AssembleShader feeds line after line to one
 * Assembler, whose Line encodes operands through Destination and Source, both resting on Register;
 * the first error is kept and empties the result. StandardShadersDat runs the full path: key or
 * name to text, text to tokens, tokens to bytes, bytes to records. The register numbers in the
 * generated texts are a contract with the device that sets the constants and vertex streams.
 */
#include "tests/support/shader_writer.h"
#include "tests/support/file_writer.h"

#include <bit>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// --- Assembler -----------------------------------------------------------------------------

enum : uint32_t {
    // Register type numbers of Direct3D shader tokens, packed by RegisterBits.
    REG_TEMP = 0,
    REG_INPUT = 1,
    REG_CONST = 2,
    REG_ADDR = 3,  // a0, or t in pixel shaders
    REG_RASTOUT = 4,
    REG_ATTROUT = 5,
    REG_TEXCRDOUT = 6,
};

// sources leaves out the destination: mad has 3 and takes four operands, tex has 0 and takes one.
// Only nop takes none at all.
struct Mnemonic {
    const char* name;
    uint32_t opcode;
    int sources;
};

// Names are compared whole and without modifiers. Line cuts a mnemonic at its first underscore, so
// a name with an underscore in this table would never be found.
constexpr Mnemonic kMnemonics[] = {
    {"nop", 0, 0},          {"mov", 1, 1},           {"add", 2, 2},         {"sub", 3, 2},
    {"mad", 4, 3},          {"mul", 5, 2},           {"rcp", 6, 1},         {"rsq", 7, 1},
    {"dp3", 8, 2},          {"dp4", 9, 2},           {"min", 10, 2},        {"max", 11, 2},
    {"slt", 12, 2},         {"sge", 13, 2},          {"exp", 14, 1},        {"log", 15, 1},
    {"lit", 16, 1},         {"dst", 17, 2},          {"lrp", 18, 3},        {"frc", 19, 1},
    {"m4x4", 20, 2},        {"m4x3", 21, 2},         {"m3x4", 22, 2},       {"m3x3", 23, 2},
    {"m3x2", 24, 2},        {"texcoord", 64, 0},     {"texkill", 65, 0},    {"tex", 66, 0},
    {"texbem", 67, 1},      {"texbeml", 68, 1},      {"texreg2ar", 69, 1},  {"texreg2gb", 70, 1},
    {"texm3x2pad", 71, 1},  {"texm3x2tex", 72, 1},   {"texm3x3pad", 73, 1}, {"texm3x3tex", 74, 1},
    {"texm3x3spec", 76, 2}, {"texm3x3vspec", 77, 1}, {"expp", 78, 1},       {"logp", 79, 1},
    {"cnd", 80, 3},
};

// Names stand without their index: Line strips trailing digits first, so "texcoord2" is looked up
// as "texcoord".
struct Usage {
    const char* name;
    uint32_t usage;
};
constexpr Usage kUsages[] = {{"position", 0}, {"blendweight", 1}, {"blendindices", 2}, {"normal", 3},
                             {"psize", 4},    {"texcoord", 5},    {"tangent", 6},      {"binormal", 7},
                             {"color", 10},   {"fog", 11}};

std::string Lower(std::string s) {
    // tolower is undefined for negative values, hence the step through uint8_t.
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

// Text of blanks alone becomes empty. The carriage return is trimmed too, so files with Windows
// line ends assemble the same.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The type is split: its low three bits go to bits 28 to 30, the next two to bits 11 and 12. The
// number has 11 bits and bit 31 is set. c5 (type 2) becomes 0xA0000005.
uint32_t RegisterBits(uint32_t type, uint32_t num) {
    return 0x80000000u | (type & 7) << 28 | ((type >> 3) & 3) << 11 | (num & 0x7FF);
}

// State for one shader text. AssembleShader counts line up, and the encoding methods answer false
// once error is set.
struct Assembler {
    bool pixel = false;
    std::string error;
    int line = 0;

    bool Fail(const std::string& why) {
        // The first message wins, so the precise reason from Register outlasts the "bad source"
        // its caller adds afterwards.
        if (error.empty()) error = "line " + std::to_string(line) + ": " + why;
        return false;
    }

    // A register name: type, number and the relative flag.
    bool Register(std::string r, uint32_t* type, uint32_t* num, bool* relative) {
        *relative = false;
        std::string l = Lower(r);
        // Digits only: strtoul alone would also take a sign, leading blanks or trailing letters.
        auto number = [&](const std::string& digits, uint32_t* out) {
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
            *out = uint32_t(std::strtoul(digits.c_str(), nullptr, 10));
            return true;
        };
        // The comma expression sets both results and answers true. The fixed names come before the
        // switch below, which knows registers by one letter and a number.
        if (l == "opos") return *type = REG_RASTOUT, *num = 0, true;
        if (l == "ofog") return *type = REG_RASTOUT, *num = 1, true;
        if (l == "opts") return *type = REG_RASTOUT, *num = 2, true;
        if (l == "a0") return *type = REG_ADDR, *num = 0, true;
        if (l.rfind("od", 0) == 0) return *type = REG_ATTROUT, number(l.substr(2), num);
        if (l.rfind("ot", 0) == 0) return *type = REG_TEXCRDOUT, number(l.substr(2), num);
        // Relative constants, with the offset on either side of the address register: "c[a0.x +
        // 45]" shrinks to "+45" and then 45, "c[45 + a0.x]" to "45+" and then 45. A bare "c[a0.x]"
        // means offset 0.
        if (l.rfind("c[", 0) == 0 && l.back() == ']') {
            std::string inside;
            for (char c : l.substr(2, l.size() - 3))
                if (c != ' ') inside += c;
            size_t at = inside.find("a0.x");
            if (at == std::string::npos) return Fail("relative address without a0.x");
            inside.erase(at, 4);
            if (!inside.empty() && inside[0] == '+') inside.erase(0, 1);
            if (!inside.empty() && inside.back() == '+') inside.pop_back();
            *type = REG_CONST;
            *relative = true;
            return number(inside.empty() ? std::string("0") : inside, num);
        }
        if (l.empty()) return false;
        switch (l[0]) {
            case 'r':
                *type = REG_TEMP;
                break;
            case 'v':
                *type = REG_INPUT;
                break;
            case 'c':
                *type = REG_CONST;
                break;
            case 't':
                *type = REG_ADDR;
                break;
            default:
                return false;
        }
        return number(l.substr(1), num);
    }

    // Colour letters and position letters name the same four components. Only lower case is known,
    // so callers lower the text first.
    static int Component(char c) {
        switch (c) {
            case 'x':
            case 'r':
                return 0;
            case 'y':
            case 'g':
                return 1;
            case 'z':
            case 'b':
                return 2;
            case 'w':
            case 'a':
                return 3;
            default:
                return -1;
        }
    }

    // Builds the token for a written register: write mask in bits 16 to 19, saturate in bit 20,
    // result shift from bit 24. r5.xyz without modifiers gives 0x80070005.
    bool Destination(const std::string& text, uint32_t shift, bool saturate, uint32_t* token) {
        std::string name = text, mask;
        size_t dot = text.find('.');
        if (dot != std::string::npos) {
            name = text.substr(0, dot);
            mask = Lower(text.substr(dot + 1));
        }
        uint32_t type, num;
        bool relative;
        // Destinations cannot be addressed through a0.
        if (!Register(name, &type, &num, &relative) || relative) return Fail("bad destination " + text);
        // oFog and oPts are scalars: their mask is x unless written.
        if (mask.empty()) mask = type == REG_RASTOUT && num != 0 ? "x" : "xyzw";
        uint32_t bits = 0;
        for (char c : mask) {
            int k = Component(c);
            if (k < 0) return Fail("bad write mask " + mask);
            // Letters are gathered as bits, so their order in the mask makes no difference.
            bits |= 1u << k;
        }
        *token = RegisterBits(type, num) | bits << 16 | (saturate ? 1u << 20 : 0u) | shift << 24;
        return true;
    }

    // Builds the token for a read register: swizzle in bits 16 to 23, modifier from bit 24,
    // relative flag in bit 13. "-c1.y" gives 0xA1550001.
    bool Source(std::string text, uint32_t* token) {
        uint32_t modifier = 0;
        bool negate = false;
        text = Trim(text);
        if (text.rfind("1-", 0) == 0) {
            modifier = 6;
            text = Trim(text.substr(2));
        } else if (!text.empty() && text[0] == '-') {
            negate = true;
            text = Trim(text.substr(1));
        }
        std::string l = Lower(text);
        // The suffix is cut out wherever it stands, so a swizzle behind it, as in "t0_bx2.a", is
        // still found below.
        auto suffix = [&](const char* s, uint32_t m) {
            size_t at = l.find(s);
            if (at == std::string::npos) return;
            l.erase(at, std::strlen(s));
            modifier = m;
        };
        // Negation has no bit of its own: each form has a modifier number for plain and one for
        // negated.
        suffix("_bias", negate ? 3u : 2u);
        suffix("_bx2", negate ? 5u : 4u);
        // A lone minus is modifier 1; with a suffix the sign is already part of the number.
        if (negate && modifier == 0) modifier = 1;
        std::string name = l, swizzle;
        size_t bracket = l.find(']');
        // The search starts at the closing bracket because "a0.x" inside it has a dot too.
        size_t dot = l.find('.', bracket == std::string::npos ? 0 : bracket);
        if (dot != std::string::npos) {
            name = l.substr(0, dot);
            swizzle = l.substr(dot + 1);
        }
        uint32_t type, num;
        bool relative;
        if (!Register(name, &type, &num, &relative)) return Fail("bad source " + text);
        // Two bits per component, x lowest: 0xE4 is xyzw unchanged.
        uint32_t sw = 0xE4;
        if (!swizzle.empty()) {
            if (swizzle.size() > 4) return Fail("bad swizzle " + swizzle);
            sw = 0;
            for (size_t i = 0; i < 4; ++i) {
                // A short swizzle repeats its last letter: "zw" reads as zwww, "x" as xxxx.
                int k = Component(swizzle[std::min(i, swizzle.size() - 1)]);
                if (k < 0) return Fail("bad swizzle " + swizzle);
                sw |= uint32_t(k) << (2 * i);
            }
        }
        *token = RegisterBits(type, num) | sw << 16 | modifier << 24 | (relative ? 0x2000u : 0u);
        return true;
    }

    // Splits at commas outside brackets. An empty operand between two commas is kept, so the count
    // or the register check refuses it; a comma at the very end adds nothing.
    std::vector<std::string> Operands(const std::string& text) {
        std::vector<std::string> out;
        std::string current;
        int depth = 0;
        for (char c : text) {
            if (c == '[') ++depth;
            if (c == ']') --depth;
            if (c == ',' && depth == 0) {
                out.push_back(Trim(current));
                current.clear();
            } else {
                current += c;
            }
        }
        if (!Trim(current).empty()) out.push_back(Trim(current));
        return out;
    }

    // Encodes one instruction without comments. Declarations and definitions must be handled
    // first, since the underscore of "dcl_" would otherwise be read as the start of a modifier.
    // Tokens may already have been added when it fails; AssembleShader then drops them all.
    bool Line(const std::string& raw, std::vector<uint32_t>* tokens) {
        std::string text = Trim(raw);
        bool coissue = false;
        // A leading plus pairs this instruction with the one before it, carried as bit 30 of the
        // instruction token.
        if (!text.empty() && text[0] == '+') {
            coissue = true;
            text = Trim(text.substr(1));
        }
        size_t space = text.find_first_of(" \t");
        std::string mnemonic = Lower(space == std::string::npos ? text : text.substr(0, space));
        std::vector<std::string> operands =
            Operands(space == std::string::npos ? "" : text.substr(space + 1));
        if (mnemonic.rfind("dcl_", 0) == 0) {
            std::string usage = mnemonic.substr(4);
            uint32_t index = 0;
            while (!usage.empty() && std::isdigit(uint8_t(usage.back()))) {
                index = uint32_t(usage.back() - '0') + 10 * index;  // one digit in practice
                usage.pop_back();
            }
            const Usage* found = nullptr;
            for (const Usage& u : kUsages)
                if (usage == u.name) found = &u;
            if (found == nullptr || operands.size() != 1) return Fail("bad dcl " + mnemonic);
            uint32_t dst;
            if (!Destination(operands[0], 0, false, &dst)) return false;
            // Three tokens: the opcode, usage with its index from bit 16, and the register.
            // "dcl_texcoord2 v9" gives 31, 0x80020005, 0x900F0009.
            tokens->push_back(31);
            tokens->push_back(0x80000000u | found->usage | index << 16);
            tokens->push_back(dst);
            return true;
        }
        if (mnemonic == "def") {
            if (operands.size() != 5) return Fail("def takes a register and four values");
            uint32_t dst;
            if (!Destination(operands[0], 0, false, &dst)) return false;
            // The four values follow the register as the bits of floats.
            tokens->push_back(81);
            tokens->push_back(dst);
            for (int i = 1; i < 5; ++i)
                tokens->push_back(std::bit_cast<uint32_t>(std::strtof(operands[i].c_str(), nullptr)));
            return true;
        }
        // Instruction modifiers follow the name: mul_x2_sat.
        uint32_t shift = 0;
        bool saturate = false;
        std::string base = mnemonic;
        size_t underscore = mnemonic.find('_');
        if (underscore != std::string::npos) {
            base = mnemonic.substr(0, underscore);
            std::string rest = mnemonic.substr(underscore);
            while (!rest.empty()) {
                // Each round takes one modifier: "_x2_sat" gives "x2" and leaves "_sat". The shift
                // is a signed four-bit number, so 15 stands for -1, a division by two.
                size_t next = rest.find('_', 1);
                std::string m = rest.substr(1, next == std::string::npos ? std::string::npos : next - 1);
                if (m == "sat")
                    saturate = true;
                else if (m == "x2")
                    shift = 1;
                else if (m == "x4")
                    shift = 2;
                else if (m == "d2")
                    shift = 15;
                else
                    return Fail("unknown modifier _" + m);
                rest = next == std::string::npos ? "" : rest.substr(next);
            }
        }
        const Mnemonic* found = nullptr;
        for (const Mnemonic& m : kMnemonics)
            if (base == m.name) found = &m;
        if (found == nullptr) return Fail("unknown instruction " + base);
        // One operand more than the sources, for the destination.
        size_t wanted = found->opcode == 0 ? 0 : size_t(found->sources) + 1;
        if (operands.size() != wanted) return Fail(base + " takes " + std::to_string(wanted) + " operands");
        tokens->push_back(found->opcode | (coissue ? 0x40000000u : 0u));
        if (wanted == 0) return true;
        uint32_t dst;
        if (!Destination(operands[0], shift, saturate, &dst)) return false;
        tokens->push_back(dst);
        for (size_t i = 1; i < operands.size(); ++i) {
            uint32_t src;
            if (!Source(operands[i], &src)) return false;
            tokens->push_back(src);
        }
        return true;
    }
};

}  // namespace

// Answers the version token, the instructions and the end token. On an error the result is empty,
// which a successful one never is, so callers can do without the error text.
std::vector<uint32_t> AssembleShader(const std::string& text, std::string* error) {
    Assembler a;
    std::vector<uint32_t> tokens;
    bool versionSeen = false;
    size_t start = 0;
    // With <= the last line is seen even when no newline ends it; blank lines still count, which
    // keeps error line numbers right.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++a.line;
        // npos is the largest value, so the minimum picks whichever comment sign comes first, or
        // npos when there is none.
        size_t comment = std::min(line.find(';'), line.find("//"));
        if (comment != std::string::npos) line = line.substr(0, comment);
        line = Trim(line);
        if (line.empty()) continue;
        if (!versionSeen) {
            std::string v = Lower(line);
            // Both spellings pass, "vs_1_1" and "vs.1.1".
            for (char& c : v)
                if (c == '_') c = '.';
            if (v == "vs.1.1" || v == "vs.1.0")
                tokens.push_back(v == "vs.1.1" ? 0xFFFE0101u : 0xFFFE0100u);
            else if (v == "ps.1.1" || v == "ps.1.0")
                tokens.push_back(v == "ps.1.1" ? 0xFFFF0101u : 0xFFFF0100u);
            else
                a.Fail("no version line");
            a.pixel = v[0] == 'p';
            versionSeen = true;
            if (!a.error.empty()) break;
            continue;
        }
        if (!a.Line(line, &tokens)) break;
    }
    // Has no effect after an earlier error, since Fail keeps the first.
    if (!versionSeen) a.Fail("empty shader");
    if (!a.error.empty()) {
        if (error != nullptr) *error = a.error;
        return {};
    }
    tokens.push_back(0x0000FFFFu);
    return tokens;
}

// Lowest byte first whatever the machine: 0xFFFE0101 becomes 01 01 FE FF.
std::vector<uint8_t> ShaderBytes(const std::vector<uint32_t>& tokens) {
    std::vector<uint8_t> bytes;
    for (uint32_t t : tokens)
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(t >> (8 * i)));
    return bytes;
}

// Each record takes 40 bytes before its code: tag, size and a 32-byte name.
std::vector<uint8_t> WriteShadersDat(const std::vector<ShaderRecord>& records) {
    std::vector<uint8_t> out;
    auto word = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    for (const ShaderRecord& r : records) {
        word(r.tag);
        // 0xFFFFFFFF asks for the true code size. Another value is written as it is, so a test can
        // make a record whose size disagrees with its code.
        word(r.sizeField != 0xFFFFFFFFu ? r.sizeField : uint32_t(r.code.size()));
        char name[32] = {};
        // Longer names are cut; one of exactly 32 characters fills the field without a NUL.
        std::memcpy(name, r.name.data(), std::min<size_t>(r.name.size(), 32));
        out.insert(out.end(), name, name + 32);
        out.insert(out.end(), r.code.begin(), r.code.end());
    }
    return out;
}

// --- Standard shaders --------------------------------------------------------------------------

std::string StandardVertexShaderText(uint32_t key) {
    // Key layout as read here: lights in bits 0 and 1, bones in 2 and 3, four bits per texture
    // stage from bit 4, then unlit 21, specular 22, no normal 23, vertex colour 24. Bit 20 is not
    // read, so two keys that differ in it alone get the same text. 0x1200010 is unlit, with vertex
    // colour and the first coordinate set on stage 0.
    const uint32_t lights = key & 3, bones = (key >> 2) & 3;
    const bool unlit = (key >> 21) & 1, specular = !unlit && ((key >> 22) & 1);
    const bool noNormal = (key >> 23) & 1, diffuse = (key >> 24) & 1;
    if (key & (3u << 25 | 0xF8000000u)) return {};  // bump passes come with their own shaders
    uint32_t source[4];
    bool matrix[4];
    bool needNormal = !unlit, sets[4] = {};
    for (int s = 0; s < 4; ++s) {
        // Stage source: 0 none, 1 to 4 a coordinate set, 5 the view position, 6 the view normal, 7
        // the reflection. The fourth bit sends it through the stage's matrix.
        source[s] = (key >> (4 + 4 * s)) & 7;
        matrix[s] = (key >> (7 + 4 * s)) & 1;
        // Normal and reflection need the vertex normal even in an unlit shader.
        if (source[s] == 6 || source[s] == 7) needNormal = true;
        if (source[s] >= 1 && source[s] <= 4) sets[source[s] - 1] = true;
    }
    const bool normal = needNormal && !noNormal;
    std::string t = "vs.1.1\n";
    auto line = [&](const std::string& l) { t += l + "\n"; };
    // Inputs keep fixed registers whether or not the others are declared: v0 position, v1 weights,
    // v2 indices, v3 normal, v5 colour, v7 to v10 coordinate sets.
    line("dcl_position v0");
    // A single bone has full weight, so it declares none.
    if (bones >= 2) line("dcl_blendweight v1");
    if (bones >= 1) line("dcl_blendindices v2");
    if (normal) line("dcl_normal v3");
    if (diffuse) line("dcl_color v5");
    for (int n = 0; n < 4; ++n)
        if (sets[n]) line("dcl_texcoord" + std::to_string(n) + " v" + std::to_string(7 + n));
    // 765.01 is 3 x 255 and a little more: an index that arrives as 2/255 becomes 6.00008, and the
    // excess keeps it from dropping to 5 when the address is rounded down.
    if (bones >= 1) line("def c95, 765.01, 0, 0, 0");
    // The decoded position (c16 scale, c17 offset).
    line("mad r0, v0, c16, c17");
    // The texts count on c0.w being 1 and c0.z being 0.
    line("mov r0.w, c0.w");
    if (bones == 0) {
        // From here on r4 is the position and r5 the normal in view space, whichever branch filled
        // them.
        line("m4x3 r4.xyz, r0, c42");
        if (normal) line("m3x3 r5.xyz, v3, c42");
    } else {
        // Each bone's three rows (bone times world times view) start at c45 + 3 x index.
        line("mul r1, v2, c95.x");
        if (bones == 2) {
            // The last weight is not stored but is what the others leave of 1: weights 0.5 and 0.3
            // give 0.2 for the third bone.
            line("mov r2.x, v1.x");
            line("add r2.y, c0.w, -v1.x");
        } else if (bones == 3) {
            line("mov r2.xy, v1");
            line("add r2.z, c0.w, -v1.x");
            line("add r2.z, r2.z, -v1.y");
        }
        const char* index = "xyz";
        for (uint32_t b = 0; b < bones; ++b) {
            std::string w = std::string("r2.") + index[b];
            line(std::string("mov a0.x, r1.") + index[b]);
            line("m4x3 r3.xyz, r0, c[a0.x + 45]");
            if (normal) line("m3x3 r9.xyz, v3, c[a0.x + 45]");
            // r4 and r5 hold nothing yet: a lone bone copies into them, the first of several
            // multiplies, and later ones add to what is there.
            if (bones == 1) {
                line("mov r4.xyz, r3");
                if (normal) line("mov r5.xyz, r9");
            } else if (b == 0) {
                line("mul r4.xyz, r3, " + w);
                if (normal) line("mul r5.xyz, r9, " + w);
            } else {
                line("mad r4.xyz, r3, " + w + ", r4");
                if (normal) line("mad r5.xyz, r9, " + w + ", r5");
            }
        }
    }
    line("mov r4.w, c0.w");
    line("m4x4 oPos, r4, c22");
    if (normal) {
        // Blending and scaling change the normal's length. A squared length of 4 gives a factor of
        // 0.5, held in w until the multiplication.
        line("dp3 r5.w, r5, r5");
        line("rsq r5.w, r5.w");
        line("mul r5.xyz, r5, r5.w");
    } else {
        line("mov r5, c0.zzwz");  // no normal: facing the viewer
    }
    // Linear fog from the view depth: (end - depth) / (end - start).
    line("add r3.x, c1.y, r4.z");
    // View z is negative in front of the camera, so adding it subtracts the depth. With start 50,
    // end 100 and z -75 the result is 25 x 0.02 = 0.5.
    line("mul oFog, r3.x, c1.z");
    if (unlit) {
        line(diffuse ? "mov oD0, v5" : "mov oD0, c0.w");
    } else {
        // r6 gathers the diffuse light, starting from c3, and r10 the specular light, starting
        // from zero.
        line("mov r6, c3");
        if (specular) {
            line("mov r10, c0.z");
            line("dp3 r11.w, r4, r4");
            line("rsq r11.w, r11.w");
            // The eye is the origin of view space, so the negated, normalized position points from
            // the vertex to the viewer.
            line("mul r11.xyz, r4, -r11.w");
        }
        // Three lights mean two directional ones and a point light. Light i has its direction in
        // c7 + i, its diffuse colour in c10 + i and its specular colour in c13 + i; the point
        // light uses c9, c12 and c15.
        const uint32_t directional = lights == 3 ? 2 : lights;
        for (uint32_t i = 0; i < directional; ++i) {
            std::string dir = "c" + std::to_string(7 + i);
            line("dp3 r7.x, r5, -" + dir);
            if (specular) {
                // The half vector between viewer and light; its product with the normal is the
                // base of the highlight.
                line("add r8.xyz, r11, -" + dir);
                line("dp3 r8.w, r8, r8");
                line("rsq r8.w, r8.w");
                line("mul r8.xyz, r8, r8.w");
                line("dp3 r7.y, r5, r8");
                // lit takes the two products in x and y and the exponent in w. It answers the
                // clamped diffuse factor in y and the highlight in z, which is 0 on the side
                // turned away from the light.
                line("mov r7.w, c6.x");
                line("lit r7, r7");
                line("mad r6, r7.y, c" + std::to_string(10 + i) + ", r6");
                line("mad r10, r7.z, c" + std::to_string(13 + i) + ", r10");
            } else {
                line("max r7.x, r7.x, c0.z");
                line("mad r6, r7.x, c" + std::to_string(10 + i) + ", r6");
            }
        }
        if (lights == 3) {
            // The point light: c9 its view position, w its linear attenuation.
            line("add r8, c9, -r4");
            line("dp3 r8.w, r8, r8");
            line("rsq r9.w, r8.w");
            line("mul r8.xyz, r8, r9.w");
            // Squared distance times one over the distance is the distance itself. The factor is
            // then 1 / (1 + distance x c9.w): distance 4 and 0.25 give 0.5.
            line("mul r9.x, r8.w, r9.w");
            line("mov r3.x, c9.w");
            line("mad r9.x, r9.x, r3.x, c0.w");
            line("rcp r9.x, r9.x");
            line("dp3 r7.x, r5, r8");
            if (specular) {
                // r3 can be used again here, as the attenuation is complete in r9.x.
                line("add r3.xyz, r8, r11");
                line("dp3 r3.w, r3, r3");
                line("rsq r3.w, r3.w");
                line("mul r3.xyz, r3, r3.w");
                line("dp3 r7.y, r5, r3");
                line("mov r7.w, c6.x");
                line("lit r7, r7");
                line("mul r7.yz, r7, r9.x");
                line("mad r6, r7.y, c12, r6");
                line("mad r10, r7.z, c15, r10");
            } else {
                line("max r7.x, r7.x, c0.z");
                line("mul r7.x, r7.x, r9.x");
                line("mad r6, r7.x, c12, r6");
            }
        }
        line("mov oD0.xyz, r6");
        // Vertex colour gives a lit shader its alpha only; its red, green and blue go unused.
        line(diffuse ? "mov oD0.w, v5.w" : "mov oD0.w, c0.w");
        if (specular) line("mov oD1, r10");
    }
    for (int s = 0; s < 4; ++s) {
        if (source[s] == 0) continue;
        const std::string out = "oT" + std::to_string(s);
        const uint32_t src = source[s] - 1;
        std::string value;
        if (src <= 3) {
            // Each coordinate set has one constant, from c18 on: scale in xy, offset in zw.
            std::string c = "c" + std::to_string(18 + src), v = "v" + std::to_string(7 + src);
            if (!matrix[s]) {
                line("mad " + out + ".xy, " + v + ", " + c + ", " + c + ".zw");
                continue;
            }
            line("mad r3.xy, " + v + ", " + c + ", " + c + ".zw");
            // Makes (u, v, 1, 0), so the third column of the stage's matrix moves the coordinates.
            line("mov r3.zw, c0.xywz");
        } else if (src == 4) {
            line("mov r3, r4");
        } else if (src == 5) {
            line("mov r3.xyz, r5");
            line("mov r3.w, c0.w");
        } else {
            // The reflection of the view direction about the normal.
            line("dp3 r3.w, r4, r4");
            line("rsq r3.w, r3.w");
            line("mul r3.xyz, r4, r3.w");
            line("dp3 r9.x, r5, r3");
            line("add r9.x, r9.x, r9.x");
            // Direction minus twice its share along the normal: (0, 0, -1) against the normal (0,
            // 0, 1) turns back to (0, 0, 1).
            line("mad r3.xyz, r5, -r9.x, r3");
            line("mov r3.w, c0.w");
        }
        // Four constants per stage from c26 fill the range up to c41, right below the world-view
        // rows at c42.
        if (matrix[s])
            line("m4x4 " + out + ", r3, c" + std::to_string(26 + 4 * s));
        else
            line("mov " + out + ", r3");
    }
    return t;
}

// A name added here needs its text in StandardPixelShaderText, or the library gets a record
// without code.
const std::vector<std::string>& StandardPixelShaderNames() {
    static const std::vector<std::string> names = {"mixtexplusenv", "alphashadow", "bump",    "bumpspec",
                                                   "mixbump",       "distort",     "depthmod"};
    return names;
}

std::string StandardPixelShaderText(const std::string& name) {
    // lrp blends t1 towards t2 by t3; the vertex colour tints the blend before t0 is added.
    if (name == "mixtexplusenv")
        return "ps.1.1\ntex t0\ntex t1\ntex t2\ntex t3\nlrp r0, t3, t2, t1\nmul r0, r0, v0\nadd r0.rgb, r0, "
               "t0\n";
    if (name == "alphashadow") return "ps.1.1\ntex t0\nmul r0, t0, c0\n";
    // _bx2 spreads 0..1 to -1..1, so the product is between the map's normal and a light vector
    // packed into the vertex colour. The plus line sets alpha alongside the colour.
    if (name == "bump")
        return "ps.1.1\ntex t0\ntex t1\ndp3_sat r1, t0_bx2, v0_bx2\nmul r1, r1, c1\nmul r0.rgb, t1, r1\n"
               "+mov r0.a, t1.a\n";
    // The two squarings raise the highlight to the fourth power: 0.5 becomes 0.0625.
    if (name == "bumpspec")
        return "ps.1.1\ntex t0\ntex t1\ndp3_sat r1, t0_bx2, v0_bx2\ndp3_sat r0, t0_bx2, v1_bx2\n"
               "mul r0, r0, r0\nmul r0, r0, r0\nmul r1, r1, c1\nmul r1.rgb, r1, t1\nmad r0.rgb, r0, c2, r1\n"
               "+mov r0.a, t1.a\n";
    if (name == "mixbump")
        return "ps.1.1\ntex t0\ntex t1\ntex t2\ntex t3\nlrp r0, t3, t2, t1\ndp3_sat r1, t0_bx2, v0_bx2\n"
               "mul r1, r1, c1\nmul r0.rgb, r0, r1\n";
    if (name == "distort") return "ps.1.1\ntex t0\ntexbem t1, t0\nmov r0, t1\n";
    if (name == "depthmod") return "ps.1.1\ntex t0\nmul r0, t0, v0\n";
    return {};
}

// Eight unlit keys, from 0x200000 to 0x1A00010.
std::vector<uint32_t> ScreenShaderKeys() {
    std::vector<uint32_t> keys;
    for (uint32_t stage0 : {0u, 1u})
        for (uint32_t diffuse : {0u, 1u})
            for (uint32_t noNormal : {0u, 1u})
                keys.push_back(stage0 << 4 | 1u << 21 | noNormal << 23 | diffuse << 24);
    return keys;
}

std::vector<uint32_t> SampleShaderKeys() {
    // The device's registry holds 256 keys, the missing ones it reports among
    // them: the library leaves room for those.
    std::vector<uint32_t> keys = ScreenShaderKeys();
    for (uint32_t lights = 0; lights < 4; ++lights)
        for (uint32_t bones = 0; bones < 4; ++bones)
            for (uint32_t stage0 : {0u, 1u})
                for (uint32_t specular : {0u, 1u})
                    for (uint32_t diffuse : {0u, 1u}) {
                        const uint32_t key =
                            lights | bones << 2 | stage0 << 4 | specular << 22 | diffuse << 24;
                        keys.push_back(key);
                        // A second stage, for unskinned multi-texture passes: set 0 or set 1.
                        if (bones == 0 && stage0 == 1) {
                            keys.push_back(key | 1u << 8);
                            keys.push_back(key | 2u << 8);
                        }
                    }
    // Unlit skinned shaders; their counterparts without bones are already among the screen keys.
    for (uint32_t bones = 1; bones < 4; ++bones)
        for (uint32_t stage0 : {0u, 1u})
            for (uint32_t diffuse : {0u, 1u})
                keys.push_back(bones << 2 | stage0 << 4 | 1u << 21 | diffuse << 24);
    // The render modes of mesh parts (shader flag 0x80000: bit 20), with and
    // without a normal, unlit or under one light.
    for (uint32_t lights : {0u, 1u})
        for (uint32_t bones = 0; bones < 4; ++bones)
            for (uint32_t stage0 : {0u, 1u})
                for (uint32_t noNormal : {0u, 1u})
                    keys.push_back(lights | bones << 2 | stage0 << 4 | 1u << 20 | noNormal << 23);
    // Rigid mesh parts under two or three lights (an effect's light, a scene light it fades).
    for (uint32_t lights : {2u, 3u})
        for (uint32_t stage0 : {0u, 1u})
            for (uint32_t noNormal : {0u, 1u}) keys.push_back(lights | stage0 << 4 | 1u << 20 | noNormal << 23);
    // Rigid mesh parts whose first coordinate set goes through the stage's
    // texture matrix (the HUD's meters, scrolling effect layers).
    for (uint32_t lights = 0; lights < 4; ++lights)
        for (uint32_t noNormal : {0u, 1u}) keys.push_back(lights | 0x9u << 4 | 1u << 20 | noNormal << 23);
    // Shadow casters drawn as flat silhouettes: mesh parts unlit and untextured.
    for (uint32_t bones = 0; bones < 4; ++bones)
        for (uint32_t noNormal : {0u, 1u}) keys.push_back(bones << 2 | 1u << 20 | 1u << 21 | noNormal << 23);
    // Projected shadows: the camera-space position through the texture matrix, divided.
    keys.push_back(0xDu << 4 | 1u << 21 | 1u << 23 | 1u << 24);
    // Reflecting mesh parts: stage 0 the camera-space reflection through its
    // texture matrix (a cube map), stage 1 the first coordinate set.
    for (uint32_t lights = 0; lights < 4; ++lights) keys.push_back(lights | 0xFu << 4 | 1u << 8 | 1u << 20);
    // 241 different keys in all: 8, 160, 12, 32, 8, 8, 8, 1 and 4 from the groups above. New
    // groups have to fit into what is left of 256.
    return keys;
}

// A vertex shader is named by its key in lower-case hex without leading zeros, a pixel shader by
// its name. Keys that have no standard text are passed over, and the pixel shaders come last
// whatever the keys.
std::vector<uint8_t> StandardShadersDat(const std::vector<uint32_t>& keys) {
    std::vector<ShaderRecord> records;
    for (uint32_t key : keys) {
        const std::string text = StandardVertexShaderText(key);
        if (text.empty()) continue;
        char name[16];
        std::snprintf(name, sizeof(name), "%x", key);
        records.push_back({kShaderTagVertex, name, ShaderBytes(AssembleShader(text))});
    }
    for (const std::string& name : StandardPixelShaderNames())
        records.push_back(
            {kShaderTagPixel, name, ShaderBytes(AssembleShader(StandardPixelShaderText(name)))});
    return WriteShadersDat(records);
}

// Writes a small library: eight screen vertex shaders and the standard pixel shaders.
bool WriteScreenShaders(const std::string& folder) {
    const std::vector<uint8_t> bytes = StandardShadersDat(ScreenShaderKeys());
    return WriteWholeFile((std::filesystem::path(folder) / "shaders.dat").string(),
                          std::string(bytes.begin(), bytes.end()));
}
