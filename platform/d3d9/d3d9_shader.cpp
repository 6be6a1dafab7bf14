// Checking and translating shader token streams of version 1.1 (see d3d9_shader.h).
#include "platform/d3d9/d3d9_shader.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Opcodes.
enum : uint32_t {
    OP_NOP = 0,
    OP_MOV = 1,
    OP_ADD = 2,
    OP_SUB = 3,
    OP_MAD = 4,
    OP_MUL = 5,
    OP_RCP = 6,
    OP_RSQ = 7,
    OP_DP3 = 8,
    OP_DP4 = 9,
    OP_MIN = 10,
    OP_MAX = 11,
    OP_SLT = 12,
    OP_SGE = 13,
    OP_EXP = 14,
    OP_LOG = 15,
    OP_LIT = 16,
    OP_DST = 17,
    OP_LRP = 18,
    OP_FRC = 19,
    OP_M4x4 = 20,
    OP_M4x3 = 21,
    OP_M3x4 = 22,
    OP_M3x3 = 23,
    OP_M3x2 = 24,
    OP_DCL = 31,
    OP_TEXCOORD = 64,
    OP_TEXKILL = 65,
    OP_TEX = 66,
    OP_TEXBEM = 67,
    OP_TEXBEML = 68,
    OP_TEXREG2AR = 69,
    OP_TEXREG2GB = 70,
    OP_TEXM3x2PAD = 71,
    OP_TEXM3x2TEX = 72,
    OP_TEXM3x3PAD = 73,
    OP_TEXM3x3TEX = 74,
    OP_TEXM3x3SPEC = 76,
    OP_TEXM3x3VSPEC = 77,
    OP_EXPP = 78,
    OP_LOGP = 79,
    OP_CND = 80,
    OP_DEF = 81,
    OP_COMMENT = 0xFFFE,
    OP_END = 0xFFFF,
};

// Register types.
enum : uint32_t {
    REG_TEMP = 0,
    REG_INPUT = 1,
    REG_CONST = 2,
    REG_ADDR = 3,  // vertex shaders: a0; pixel shaders: the texture registers t0-t3
    REG_RASTOUT = 4,
    REG_ATTROUT = 5,
    REG_TEXCRDOUT = 6,
};

// Source modifiers.
enum : uint32_t {
    MOD_NONE = 0,
    MOD_NEG = 1,
    MOD_BIAS = 2,
    MOD_BIASNEG = 3,
    MOD_SIGN = 4,  // _bx2
    MOD_SIGNNEG = 5,
    MOD_COMP = 6,  // 1 - x
};

// Checked in Run against the count of executable instructions; comments, dcl, def and nop never
// reach that counter.
constexpr uint32_t kVsMaxInstructions = 128;
// Counts pairs, not instructions: the co-issued half of a pair is free, so eight slots can hold up
// to sixteen arithmetic instructions.
constexpr uint32_t kPsMaxArithmetic = 8;
constexpr uint32_t kPsMaxTexture = 4;

// The operand layout of one opcode and the shader kinds that accept it. The count in sources
// leaves out the destination, so Run expects 1 + sources operand words: four for mad, which has
// three sources. Only nop has no destination either.
struct OpInfo {
    uint32_t op;
    uint8_t sources;
    bool vertex;
    bool pixel;
    bool texture;  // a pixel shader's texture-address instruction
};

// The texture instructions with 0 sources still carry one operand word, the t register whose
// number also selects the stage. The one texture instruction with two sources is texm3x3spec,
// whose second source is the constant that holds the eye vector.
constexpr OpInfo kOps[] = {
    {OP_NOP, 0, true, true, false},          {OP_MOV, 1, true, true, false},
    {OP_ADD, 2, true, true, false},          {OP_SUB, 2, true, true, false},
    {OP_MAD, 3, true, true, false},          {OP_MUL, 2, true, true, false},
    {OP_RCP, 1, true, false, false},         {OP_RSQ, 1, true, false, false},
    {OP_DP3, 2, true, true, false},          {OP_DP4, 2, true, true, false},
    {OP_MIN, 2, true, false, false},         {OP_MAX, 2, true, false, false},
    {OP_SLT, 2, true, false, false},         {OP_SGE, 2, true, false, false},
    {OP_EXP, 1, true, false, false},         {OP_LOG, 1, true, false, false},
    {OP_LIT, 1, true, false, false},         {OP_DST, 2, true, false, false},
    {OP_LRP, 3, false, true, false},         {OP_FRC, 1, true, false, false},
    {OP_M4x4, 2, true, false, false},        {OP_M4x3, 2, true, false, false},
    {OP_M3x4, 2, true, false, false},        {OP_M3x3, 2, true, false, false},
    {OP_M3x2, 2, true, false, false},        {OP_EXPP, 1, true, false, false},
    {OP_LOGP, 1, true, false, false},        {OP_CND, 3, false, true, false},
    {OP_TEXCOORD, 0, false, true, true},     {OP_TEXKILL, 0, false, true, true},
    {OP_TEX, 0, false, true, true},          {OP_TEXBEM, 1, false, true, true},
    {OP_TEXBEML, 1, false, true, true},      {OP_TEXREG2AR, 1, false, true, true},
    {OP_TEXREG2GB, 1, false, true, true},    {OP_TEXM3x2PAD, 1, false, true, true},
    {OP_TEXM3x2TEX, 1, false, true, true},   {OP_TEXM3x3PAD, 1, false, true, true},
    {OP_TEXM3x3TEX, 1, false, true, true},   {OP_TEXM3x3SPEC, 2, false, true, true},
    {OP_TEXM3x3VSPEC, 1, false, true, true},
};

// An opcode that exists only for the other kind of shader yields null just like an unknown number,
// so rcp in a pixel shader is reported as "unknown opcode 6". Callers must test for null.
const OpInfo* FindOp(uint32_t op, bool pixel) {
    for (const OpInfo& o : kOps)
        if (o.op == op && (pixel ? o.pixel : o.vertex)) return &o;
    return nullptr;
}

// The type is split in the token: bits 28-30 give its low three bits and bits 11-12 the upper two.
// A token starting 0x9 gives 9 & 7 = 1, an input register; one starting 0xB gives 3, which is
// REG_ADDR.
uint32_t RegType(uint32_t token) {
    return ((token >> 28) & 7) | ((token >> 8) & 0x18);
}
uint32_t RegNum(uint32_t token) {
    return token & 0x7FF;
}

// Registers of each type that a shader of the kind may name.
uint32_t RegisterLimit(uint32_t type, bool pixel) {
    if (pixel) {
        switch (type) {
            case REG_TEMP:
                return 2;
            case REG_INPUT:
                return 2;
            case REG_CONST:
                return 8;
            case REG_ADDR:
                return 4;  // t0-t3
            // A limit of zero makes the callers' test num >= limit fail for every number, so a
            // register type the shader kind lacks is rejected by the range check without a test of
            // its own.
            default:
                return 0;
        }
    }
    switch (type) {
        case REG_TEMP:
            return 12;
        case REG_INPUT:
            return 16;
        case REG_CONST:
            return 96;
        case REG_ADDR:
            return 1;
        case REG_RASTOUT:
            return 3;
        case REG_ATTROUT:
            return 2;
        case REG_TEXCRDOUT:
            return 8;
        default:
            return 0;
    }
}

// A float as GLSL that reproduces its bits exactly (also for infinities).
std::string FloatBits(uint32_t bits) {
    // The text is always 28 characters plus the terminator, so it fits. 1.0 becomes
    // uintBitsToFloat(0x3F800000u), which avoids any rounding from printing decimals.
    char text[48];
    std::snprintf(text, sizeof(text), "uintBitsToFloat(0x%08Xu)", bits);
    return text;
}

// A pixel shader's def value in the range its constants hold, [-1, 1] (a
// NaN reads as 0).
uint32_t PixelConstantBits(uint32_t bits) {
    // The NaN test has to come first: fmax ignores a NaN operand, so without it a NaN would turn
    // into -1 instead of 0. An input of 2.5 gives 1.0, and the infinities give -1 and 1.
    float value = std::bit_cast<float>(bits);
    value = std::isnan(value) ? 0.0f : std::fmin(1.0f, std::fmax(-1.0f, value));
    return std::bit_cast<uint32_t>(value);
}

const char kComp[4] = {'x', 'y', 'z', 'w'};

// Letters come out in x, y, z, w order whatever the mask, so mask 0xB (bits 0, 1 and 3) gives
// "xyw". Store appends the same text to both sides of an assignment, which keeps the component
// counts equal.
std::string MaskText(uint32_t mask) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        if (mask & (1u << i)) s += kComp[i];
    return s;
}

// Holds the state of one translation. Run walks the tokens once, checks each operand before
// turning it into GLSL text, and fills the masks in out as it goes, so out is half filled if a
// later token fails. Nothing here is reset between runs; use a new Translator for each stream. The
// tokens and out are borrowed and must outlive the call to Run.
struct Translator {
    const uint32_t* tokens = nullptr;
    size_t count = 0;
    bool pixel = false;
    D3D9_ShaderCode* out = nullptr;
    std::string error;

    // Constants given by def: the register is read as this literal.
    bool defined[96] = {};
    // The complete vec4(...) expression for a register. A second def of the same register replaces
    // the text, and Run emits one k constant for each defined register at the end.
    std::string definedText[96];
    // Vertex inputs declared by dcl.
    uint32_t declared = 0;
    // Pixel shaders: texture registers written by a texture instruction.
    uint32_t textureWritten = 0;
    // Goes from false to true once and never back; after that a texture instruction is an error.
    bool arithmeticSeen = false;
    uint32_t arithmeticCount = 0;
    uint32_t textureCount = 0;
    // A pending texm3x2 / texm3x3 sequence: the next register and what must come.
    int matrixNext = -1;
    // The t register that the first pad row read. Every later row of the sequence must read the
    // same one.
    uint32_t matrixSource = 0;
    // Rows still to come, including the final sampling instruction. Zero means that no sequence is
    // pending.
    int matrixRowsLeft = 0;
    bool matrix3 = false;
    // Register of the first pad row. It turns a register number into a row index, and it stays
    // valid after matrixRowsLeft has dropped to zero, because texm3x3vspec still needs it then.
    uint32_t matrixFirst = 0;

    // Returns false so that a check can fail in a single return statement. Only the first message
    // is kept. The position is the index of the instruction's own token, even when one of its
    // operands is at fault.
    bool Fail(const std::string& why, size_t at) {
        if (error.empty()) error = why + " at word " + std::to_string(at);
        return false;
    }

    // --- Operands -----------------------------------------------------------------------------

    bool CheckDest(uint32_t t, uint32_t op, size_t at) {
        // Bit 31 is set on every register operand and clear on instruction tokens, so this catches
        // a stream whose operands are out of step.
        if (!(t & 0x80000000u)) return Fail("destination token without its marker bit", at);
        if (t & 0x0000E000u) return Fail("relative addressing on a destination", at);
        uint32_t type = RegType(t), num = RegNum(t);
        if (num >= RegisterLimit(type, pixel)) return Fail("destination register out of range", at);
        uint32_t mask = (t >> 16) & 0xF;
        if (mask == 0) return Fail("empty write mask", at);
        uint32_t modifier = (t >> 20) & 0xF, shift = (t >> 24) & 0xF;
        if (!pixel) {
            if (modifier != 0 || shift != 0) return Fail("instruction modifier in a vertex shader", at);
            if (type == REG_INPUT || type == REG_CONST) return Fail("write to a read-only register", at);
            // Mask 1 is x alone. Store ignores the mask for a0 and always assigns the x component,
            // so another mask would be silently lost if it got past here.
            if (type == REG_ADDR && (op != OP_MOV || mask != 1))
                return Fail("a0 is written by mov a0.x only", at);
            // Number 0 is the position and takes any mask. The other two are written as scalars
            // from the x component, so they must be masked to x.
            if (type == REG_RASTOUT && num != 0 && mask != 1)
                return Fail("oFog and oPts take one component", at);
        } else {
            // Only bit 0, saturation, is accepted, since that is the one modifier PixelResult
            // applies.
            if (modifier & ~1u) return Fail("unknown result modifier", at);
            // The shift is a signed four-bit number, so 15 means -1 and halves the result, while 1
            // doubles it and 2 multiplies it by four. PixelResult has a case for exactly these
            // values.
            if (shift != 0 && shift != 1 && shift != 2 && shift != 15)
                return Fail("unknown result shift", at);
            if (type != REG_TEMP && type != REG_ADDR)
                return Fail("pixel shaders write r and t registers", at);
        }
        return true;
    }

    bool CheckSource(uint32_t t, size_t at) {
        if (!(t & 0x80000000u)) return Fail("source token without its marker bit", at);
        if (t & 0x0000C000u) return Fail("reserved source bits set", at);
        uint32_t type = RegType(t), num = RegNum(t);
        bool relative = (t & 0x2000u) != 0;
        uint32_t modifier = (t >> 24) & 0xF;
        if (!pixel) {
            if (type != REG_TEMP && type != REG_INPUT && type != REG_CONST)
                return Fail("vertex shaders read r, v and c registers", at);
            if (relative && type != REG_CONST) return Fail("relative addressing outside the constants", at);
            if (modifier != MOD_NONE && modifier != MOD_NEG) return Fail("source modifier not in 1.1", at);
            // The test num < 16 keeps the shift within the mask; a larger number falls through to
            // the range check at the end. Declarations count in stream order, so a dcl that
            // follows the read does not help.
            if (type == REG_INPUT && num < 16 && !(declared & (1u << num)))
                return Fail("input register read before its declaration", at);
            if (relative) out->usesRelative = true;
        } else {
            if (relative) return Fail("relative addressing in a pixel shader", at);
            if (type != REG_TEMP && type != REG_INPUT && type != REG_CONST && type != REG_ADDR)
                return Fail("pixel shaders read r, t, v and c registers", at);
            // The modifiers are numbered without gaps from 0 to 6, so one comparison accepts them
            // all, and Source has a case for each one other than none.
            if (modifier > MOD_COMP) return Fail("source modifier not in 1.1", at);
        }
        // A relative constant is checked when it is read; a plain one here.
        if (!relative && num >= RegisterLimit(type, pixel)) return Fail("source register out of range", at);
        return true;
    }

    std::string ConstRead(uint32_t num, bool relative) {
        if (relative) return "vcrel(a0 + " + std::to_string(num) + ")";
        // A constant given by def needs no clamp on reading in a pixel shader, because Run already
        // limited its value with PixelConstantBits. A pixel shader's c3 without a def reads as
        // clamp(u_pc[3], -1.0, 1.0), a vertex shader's c5 as u_vc[5].
        if (num < 96 && defined[num]) return "k" + std::to_string(num);
        // Pixel shaders of version 1.1 hold their constants in [-1, 1].
        return pixel ? "clamp(u_pc[" + std::to_string(num) + "], -1.0, 1.0)" : "u_vc[" + std::to_string(num) + "]";
    }

    // The register a source names, offset rows further (matrix instructions).
    std::string Register(uint32_t t, uint32_t offsetRows = 0) {
        // The row offset is added to the register number, also under relative addressing: row 2 of
        // a matrix at c4 reads c6, or vcrel(a0 + 6) when the token is relative.
        uint32_t type = RegType(t), num = RegNum(t) + offsetRows;
        switch (type) {
            case REG_TEMP:
                return "r" + std::to_string(num);
            case REG_INPUT:
                return "v" + std::to_string(num);
            case REG_CONST:
                return ConstRead(num, (t & 0x2000u) != 0);
            case REG_ADDR:
                return "t" + std::to_string(num);
            default:
                return "vec4(0.0)";
        }
    }

    std::string Source(uint32_t t, uint32_t offsetRows = 0) {
        std::string reg = Register(t, offsetRows);
        // Two bits select each component, lowest first. 0xE4 is 3, 2, 1, 0 from the top, the
        // identity x, y, z, w, and is left out to keep the text short; 0xFF gives .wwww.
        uint32_t swizzle = (t >> 16) & 0xFF;
        std::string v = reg;
        if (swizzle != 0xE4) {
            v += ".";
            for (int i = 0; i < 4; ++i) v += kComp[(swizzle >> (2 * i)) & 3];
        }
        // Every modified form is wrapped in parentheses, because Arithmetic appends .w or .xyz
        // directly and joins operands with plain operators. Modifiers act after the swizzle. With
        // MOD_SIGN an input of 0.75 becomes 2 * (0.75 - 0.5) = 0.5.
        switch ((t >> 24) & 0xF) {
            case MOD_NEG:
                return "(-" + v + ")";
            case MOD_BIAS:
                return "(" + v + " - vec4(0.5))";
            case MOD_BIASNEG:
                return "(vec4(0.5) - " + v + ")";
            case MOD_SIGN:
                return "(2.0 * (" + v + " - vec4(0.5)))";
            case MOD_SIGNNEG:
                return "(-2.0 * (" + v + " - vec4(0.5)))";
            case MOD_COMP:
                return "(vec4(1.0) - " + v + ")";
            default:
                return v;
        }
    }

    // The statements that store d (a vec4) into the destination.
    std::string Store(uint32_t t, const std::string& value) {
        // The value must be something a component suffix can follow directly, such as a variable
        // name: Run passes d or a pNa / pNb temporary, never a bare expression.
        uint32_t type = RegType(t), num = RegNum(t), mask = (t >> 16) & 0xF;
        std::string m = MaskText(mask);
        if (!pixel) {
            switch (type) {
                case REG_TEMP:
                    return "r" + std::to_string(num) + "." + m + " = " + value + "." + m + ";";
                case REG_ADDR:
                    // floor is needed because int() alone drops the fraction toward zero: -0.5
                    // must address -1, not 0.
                    return "a0 = int(floor(" + value + ".x));";
                case REG_RASTOUT:
                    if (num == 0) return "o_pos." + m + " = " + value + "." + m + ";";
                    return std::string(num == 1 ? "o_fog" : "o_pts") + " = " + value + ".x;";
                case REG_ATTROUT:
                    return "o_d" + std::to_string(num) + "." + m + " = " + value + "." + m + ";";
                case REG_TEXCRDOUT:
                    return "o_t" + std::to_string(num) + "." + m + " = " + value + "." + m + ";";
                default:
                    return "";
            }
        }
        // CheckDest admits only r and t as pixel shader destinations, so whatever is not a
        // temporary is a texture register here.
        std::string name = (type == REG_TEMP ? "r" : "t") + std::to_string(num);
        return name + "." + m + " = " + value + "." + m + ";";
    }

    // --- Instructions -------------------------------------------------------------------------

    // The value of an arithmetic instruction as a vec4 expression.
    std::string Arithmetic(uint32_t op, uint32_t dst, const uint32_t* src) {
        // Each call builds the operand's full text again, so an instruction that uses an operand
        // twice, such as dst, repeats the expression.
        auto s = [&](int i) { return Source(src[i]); };
        // Scalar instructions read the source's last component (the replicated one).
        auto scalar = [&](int i) { return s(i) + ".w"; };
        switch (op) {
            case OP_NOP:
                return "";
            case OP_MOV:
                return s(0);
            case OP_ADD:
                return s(0) + " + " + s(1);
            case OP_SUB:
                return s(0) + " - " + s(1);
            case OP_MUL:
                return s(0) + " * " + s(1);
            case OP_MAD:
                return s(0) + " * " + s(1) + " + " + s(2);
            case OP_DP3:
                return "vec4(dot(" + s(0) + ".xyz, " + s(1) + ".xyz))";
            case OP_DP4:
                return "vec4(dot(" + s(0) + ", " + s(1) + "))";
            case OP_MIN:
                return "min(" + s(0) + ", " + s(1) + ")";
            case OP_MAX:
                return "max(" + s(0) + ", " + s(1) + ")";
            case OP_SLT:
                // Converting the comparison's booleans to vec4 gives 1.0 for true and 0.0 for
                // false in each component.
                return "vec4(lessThan(" + s(0) + ", " + s(1) + "))";
            case OP_SGE:
                return "vec4(greaterThanEqual(" + s(0) + ", " + s(1) + "))";
            case OP_RCP:
                return "vec4(rcp1(" + scalar(0) + "))";
            case OP_RSQ:
                return "vec4(rsq1(" + scalar(0) + "))";
            case OP_EXP:
                return "vec4(exp2(" + scalar(0) + "))";
            case OP_LOG:
                return "vec4(log1(" + scalar(0) + "))";
            case OP_EXPP:
                // Unlike the scalar cases above, the result is not wrapped in vec4(), so this
                // helper, logp1 and lit1 have to return a whole vector themselves.
                return "expp1(" + scalar(0) + ")";
            case OP_LOGP:
                return "logp1(" + scalar(0) + ")";
            case OP_LIT:
                return "lit1(" + s(0) + ")";
            case OP_DST:
                return "vec4(1.0, " + s(0) + ".y * " + s(1) + ".y, " + s(0) + ".z, " + s(1) + ".w)";
            case OP_FRC:
                return "fract(" + s(0) + ")";
            case OP_LRP:
                // The operands run in reverse: mix(a, b, t) is a * (1 - t) + b * t, while lrp
                // weights its second source by the first. A weight of 0.25 between sources 1.0 and
                // 0.0 gives 0.25.
                return "mix(" + s(2) + ", " + s(1) + ", " + s(0) + ")";
            case OP_CND:
                // Selects component by component: the second source where the first is above 0.5,
                // otherwise the third. Exactly 0.5 takes the third.
                return "mix(" + s(2) + ", " + s(1) + ", vec4(greaterThan(" + s(0) + ", vec4(0.5))))";
            case OP_M4x4:
            case OP_M4x3:
            case OP_M3x4:
            case OP_M3x3:
            case OP_M3x2: {
                bool four = op == OP_M4x4 || op == OP_M4x3;
                // In the name MAxB, A is the number of components in each dot product and B the
                // number of rows. So m4x3 with its matrix at c4 yields dot products with c4, c5
                // and c6, then 0.0.
                uint32_t rows = op == OP_M4x4 || op == OP_M3x4 ? 4 : op == OP_M3x2 ? 2 : 3;
                std::string v = "vec4(";
                // Runs over four components whatever the row count, because the vec4 constructor
                // needs them all. The destination's mask decides later which are stored.
                for (uint32_t r = 0; r < 4; ++r) {
                    if (r > 0) v += ", ";
                    if (r >= rows) {
                        v += "0.0";
                        continue;
                    }
                    std::string row = Source(src[1], r);
                    v += four ? "dot(" + s(0) + ", " + row + ")" : "dot(" + s(0) + ".xyz, " + row + ".xyz)";
                }
                (void)dst;
                return v + ")";
            }
            default:
                return "vec4(0.0)";
        }
    }

    // Pixel shaders: the shift, saturation and range of a result.
    std::string PixelResult(uint32_t dst, const std::string& value) {
        uint32_t shift = (dst >> 24) & 0xF;
        // The parentheses are needed because the value may be a sum: doubling a + b without them
        // would double only a. The shift is applied before the clamp, so 0.75 doubled is 1.5 and
        // ends as 1.0.
        std::string v = "(" + value + ")";
        if (shift == 1) v = "(2.0 * " + v + ")";
        if (shift == 2) v = "(4.0 * " + v + ")";
        if (shift == 15) v = "(0.5 * " + v + ")";
        if ((dst >> 20) & 1) return "clamp(" + v + ", 0.0, 1.0)";
        return "clamp(" + v + ", -1.0, 1.0)";  // the value range of version 1.1
    }

    // Besides returning the name it records in coordMask that the shader reads this stage's
    // coordinate, so call it only when the text is really used.
    std::string Coord(uint32_t stage) {
        out->coordMask |= 1u << stage;
        return "v_tc" + std::to_string(stage);
    }

    // Marks the stage as sampled, and as a cube map when three is set. The stage number is at most
    // 3, since CheckDest has limited the t register it comes from.
    std::string Sample(uint32_t stage, const std::string& coordinate, bool three) {
        out->textureMask |= 1u << stage;
        if (three) out->cubeMask |= 1u << stage;
        return "sampleStage" + std::to_string(stage) + "(" + coordinate + ")";
    }

    // A texture-address instruction of a pixel shader.
    bool Texture(uint32_t op, uint32_t dst, const uint32_t* src, size_t at, std::string* code) {
        uint32_t n = RegNum(dst);
        if (RegType(dst) != REG_ADDR) return Fail("texture instructions write t registers", at);
        // texkill is exempt because it stores nothing; it only tests the coordinate of the stage
        // its register names.
        if (op != OP_TEXKILL && (textureWritten & (1u << n)))
            return Fail("t register written twice by texture instructions", at);
        uint32_t m = 0;
        if (op != OP_TEX && op != OP_TEXCOORD && op != OP_TEXKILL) {
            if (RegType(src[0]) != REG_ADDR) return Fail("texture instructions read t registers", at);
            if ((src[0] >> 24) & 0xF) return Fail("source modifier on a texture instruction", at);
            m = RegNum(src[0]);
            // A texture instruction may depend only on a lower-numbered register, and the next
            // check makes sure that register already holds a result.
            if (m >= n) return Fail("texture source register not below the destination", at);
            if (!(textureWritten & (1u << m))) return Fail("texture source register not yet written", at);
        }
        // The matrix sequences: pad rows, then the instruction that samples.
        bool pad = op == OP_TEXM3x2PAD || op == OP_TEXM3x3PAD;
        bool finish =
            op == OP_TEXM3x2TEX || op == OP_TEXM3x3TEX || op == OP_TEXM3x3SPEC || op == OP_TEXM3x3VSPEC;
        if (matrixRowsLeft > 0) {
            // A 3x3 sequence on t1 to t3 goes: pad t1 leaves 2 rows, pad t2 leaves 1, and t3 must
            // then be one of the three sampling forms. Registers must be consecutive and share one
            // source. Any other texture instruction in between fails, as its opcode does not
            // match.
            bool expected = int(n) == matrixNext && m == matrixSource &&
                            (matrixRowsLeft > 1 ? op == (matrix3 ? OP_TEXM3x3PAD : OP_TEXM3x2PAD)
                                                : (matrix3 ? op == OP_TEXM3x3TEX || op == OP_TEXM3x3SPEC ||
                                                                 op == OP_TEXM3x3VSPEC
                                                           : op == OP_TEXM3x2TEX));
            if (!expected) return Fail("texture matrix sequence broken", at);
        } else if (pad) {
            matrix3 = op == OP_TEXM3x3PAD;
            matrixRowsLeft = matrix3 ? 3 : 2;
            matrixFirst = n;
            matrixSource = m;
        } else if (finish) {
            return Fail("texture matrix instruction without its pad rows", at);
        }
        // Runs for the opening pad, the middle pad and the sampling instruction alike, so the
        // count reaches zero exactly when the sequence is complete.
        if (matrixRowsLeft > 0) {
            --matrixRowsLeft;
            matrixNext = int(n) + 1;
        }
        std::string t = "t" + std::to_string(n), s = "t" + std::to_string(m);
        switch (op) {
            case OP_TEX:
                *code = t + " = " + Sample(n, "stageCoord" + std::to_string(n) + "(" + Coord(n) + ")", false) + ";";
                break;
            case OP_TEXCOORD:
                *code = t + " = vec4(clamp(" + Coord(n) + ".xyz, 0.0, 1.0), 1.0);";
                break;
            // A coordinate of exactly zero survives; only a negative x, y or z discards the pixel.
            // The w component is not tested.
            case OP_TEXKILL:
                *code = "if (any(lessThan(" + Coord(n) + ".xyz, vec3(0.0)))) discard;";
                break;
            case OP_TEXBEM:
            // The offset is u += x * s.x + z * s.y and v += y * s.x + w * s.y, with x to w from
            // the stage's u_bumpEnv. For a matrix of (0.1, 0, 0, 0.1) and a source of (0.5, -0.5)
            // the coordinate moves by (0.05, -0.05).
            case OP_TEXBEML: {
                std::string uv = Coord(n) + ".xy + vec2(u_bumpEnv[" + std::to_string(n) + "].x * " + s +
                                 ".x + u_bumpEnv[" + std::to_string(n) + "].z * " + s + ".y, u_bumpEnv[" + std::to_string(n) +
                                 "].y * " + s + ".x + u_bumpEnv[" + std::to_string(n) + "].w * " + s + ".y)";
                *code = t + " = " + Sample(n, "vec4(" + uv + ", 0.0, 1.0)", false) + ";";
                // The luminance form samples in the same way, then scales the colour by the
                // source's z times a factor plus an offset, held to [0, 1]. Alpha stays as
                // sampled.
                if (op == OP_TEXBEML)
                    *code += " " + t + ".rgb *= clamp(" + s + ".z * u_bumpLum[" + std::to_string(n) +
                             "].x + u_bumpLum[" + std::to_string(n) + "].y, 0.0, 1.0);";
                break;
            }
            // The coordinate is the source's alpha and red, in that order; the next case uses
            // green and blue.
            case OP_TEXREG2AR:
                *code = t + " = " + Sample(n, "vec4(" + s + ".w, " + s + ".x, 0.0, 1.0)", false) + ";";
                break;
            case OP_TEXREG2GB:
                *code = t + " = " + Sample(n, "vec4(" + s + ".y, " + s + ".z, 0.0, 1.0)", false) + ";";
                break;
            case OP_TEXM3x2PAD:
            // The row index counts from the first pad, so pads on t1 and t2 write mrow0 and mrow1.
            // The last row of a sequence gets no variable, as the sampling instruction computes it
            // in place.
            case OP_TEXM3x3PAD:
                *code = "mrow" + std::to_string(n - matrixFirst) + " = dot(" + Coord(n) + ".xyz, " + s + ".xyz);";
                break;
            case OP_TEXM3x2TEX:
                *code = t + " = " +
                        Sample(n, "vec4(mrow0, dot(" + Coord(n) + ".xyz, " + s + ".xyz), 0.0, 1.0)", false) +
                        ";";
                break;
            case OP_TEXM3x3TEX:
                *code = t + " = " +
                        Sample(n, "vec4(mrow0, mrow1, dot(" + Coord(n) + ".xyz, " + s + ".xyz), 1.0)", true) +
                        ";";
                break;
            case OP_TEXM3x3SPEC:
            // Reflects the eye vector about the normal: 2 * dot(N, E) / dot(N, N) * N - E.
            // Dividing by dot(N, N) means N need not have unit length: N = (0, 0, 2) and E = (1,
            // 0, 1) give (-1, 0, 1). A zero normal would divide by zero, so it yields -E instead.
            case OP_TEXM3x3VSPEC: {
                std::string eye;
                if (op == OP_TEXM3x3SPEC) {
                    if (RegType(src[1]) != REG_CONST)
                        return Fail("texm3x3spec takes its eye vector from c", at);
                    eye = Register(src[1]) + ".xyz";
                } else {
                    // The eye vector is spread over the w components of the three rows'
                    // coordinates, so all three stages are recorded as read.
                    eye = "vec3(" + Coord(matrixFirst) + ".w, " + Coord(matrixFirst + 1) + ".w, " + Coord(n) +
                          ".w)";
                }
                *code = "{ vec3 nrm = vec3(mrow0, mrow1, dot(" + Coord(n) + ".xyz, " + s +
                        ".xyz)); vec3 eye = " + eye +
                        "; float nn = dot(nrm, nrm); vec3 refl = nn > 0.0 ? 2.0 * dot(nrm, eye) / nn * nrm "
                        "- eye : -eye; " +
                        t + " = " + Sample(n, "vec4(refl, 1.0)", true) + "; }";
                break;
            }
            default:
                return Fail("unknown texture instruction", at);
        }
        // Pad rows hold no colour, and texkill writes nothing.
        if (!pad && op != OP_TEXKILL) textureWritten |= 1u << n;
        return true;
    }

    bool Run() {
        if (count < 2) return Fail("stream too short", 0);
        // The upper half of the first word tells the kind and the lower half the version, so
        // 0xFFFE0101 opens a vertex shader of version 1.1. Version 1.0 is accepted as well.
        uint32_t expected = pixel ? 0xFFFF0000u : 0xFFFE0000u;
        uint32_t version = tokens[0];
        if ((version & 0xFFFF0000u) != expected) return Fail("not a shader of this kind", 0);
        if ((version & 0xFFFF) != 0x0101 && (version & 0xFFFF) != 0x0100)
            return Fail("shader version not 1.1", 0);

        // Constants given by def apply to the whole shader: collect them first.
        std::string body;
        size_t i = 1;
        bool ended = false;
        bool pairOpen = false;   // a co-issued pair is being written
        std::string pairStores;  // the stores of the pair's first instruction
        std::string pairValues;
        // Advances only when a pair is completed. Single instructions may reuse the same name,
        // because each is emitted in its own braces.
        int pairIndex = 0;
        uint32_t pairMask = 0;
        uint32_t instructionTotal = 0;
        while (i < count) {
            const size_t at = i;
            const uint32_t token = tokens[i++];
            const uint32_t op = token & 0xFFFF;
            if (op == OP_END) {
                // The end token has nothing in its upper half. Once it is found the loop stops,
                // and words after it are not looked at.
                if (token != 0x0000FFFFu) return Fail("malformed end token", at);
                ended = true;
                break;
            }
            if (op == OP_COMMENT) {
                if (token & 0x80000000u) return Fail("malformed comment token", at);
                size_t words = (token >> 16) & 0x7FFF;
                // i already points past the comment token. Comparing with the words that remain,
                // rather than adding to i first, keeps the test free of overflow.
                if (words > count - i) return Fail("comment runs past the stream", at);
                i += words;
                continue;
            }
            // The mask leaves open the opcode in the low half, the length in bits 24-27 and the
            // co-issue flag in bit 30. Every other bit must be zero.
            if (token & 0xB0FF0000u) return Fail("reserved instruction bits set", at);
            const bool coissue = (token & 0x40000000u) != 0;
            if (coissue && !pixel) return Fail("co-issue in a vertex shader", at);
            if (op == OP_DCL) {
                if (pixel) return Fail("dcl in a pixel shader of version 1.1", at);
                if (count - i < 2) return Fail("dcl runs past the stream", at);
                uint32_t usage = tokens[i++], reg = tokens[i++];
                // Only the usage in bits 0-4 and its index in bits 16-19 may be set beside the
                // marker bit.
                if (!(usage & 0x80000000u) || (usage & 0x7FF0FFE0u) || (usage & 0x1F) > 13)
                    return Fail("malformed dcl usage", at);
                if (!(reg & 0x80000000u) || RegType(reg) != REG_INPUT || RegNum(reg) >= 16)
                    return Fail("dcl names no input register", at);
                uint32_t n = RegNum(reg);
                if (declared & (1u << n)) return Fail("input register declared twice", at);
                declared |= 1u << n;
                out->inputMask |= 1u << n;
                out->inputUsage[n] = uint8_t(usage & 0x1F);
                out->inputIndex[n] = uint8_t((usage >> 16) & 0xF);
                continue;
            }
            if (op == OP_DEF) {
                // One register word and four raw floats follow.
                if (count - i < 5) return Fail("def runs past the stream", at);
                uint32_t reg = tokens[i++];
                if (!(reg & 0x80000000u) || RegType(reg) != REG_CONST ||
                    RegNum(reg) >= RegisterLimit(REG_CONST, pixel))
                    return Fail("def names no constant register", at);
                uint32_t n = RegNum(reg);
                std::string v = "vec4(";
                for (int k = 0; k < 4; ++k) {
                    uint32_t bits = tokens[i++];
                    if (pixel) bits = PixelConstantBits(bits);
                    v += (k ? ", " : "") + FloatBits(bits);
                }
                defined[n] = true;
                definedText[n] = v + ")";
                continue;
            }
            const OpInfo* info = FindOp(op, pixel);
            if (info == nullptr) return Fail("unknown opcode " + std::to_string(op), at);
            const uint32_t length = (token >> 24) & 0xF;
            const uint32_t operands = (op == OP_NOP ? 0u : 1u) + info->sources;
            // A length of zero is accepted because the token may leave it out; the operand count
            // then comes from the table alone.
            if (length != 0 && length != operands) return Fail("instruction length does not match", at);
            // Must come before the operands are read, or a truncated stream would be read past its
            // end.
            if (operands > count - i) return Fail("instruction runs past the stream", at);
            const uint32_t dst = operands > 0 ? tokens[i] : 0;
            uint32_t src[3] = {};
            for (uint32_t k = 0; k < info->sources; ++k) src[k] = tokens[i + 1 + k];
            i += operands;
            if (op == OP_NOP) {
                if (coissue) return Fail("co-issued nop", at);
                continue;
            }
            if (!CheckDest(dst, op, at)) return false;
            for (uint32_t k = 0; k < info->sources; ++k)
                if (!CheckSource(src[k], at)) return false;
            // Matrix instructions read consecutive rows from their second source.
            if (op >= OP_M4x4 && op <= OP_M3x2) {
                uint32_t rows = op == OP_M4x4 || op == OP_M3x4 ? 4 : op == OP_M3x2 ? 2 : 3;
                bool relative = (src[1] & 0x2000u) != 0;
                // CheckSource has tested only the first row. A four-row matrix at c92 ends at 92 +
                // 4 = 96 and passes; one at c93 does not. A relative address is not known until
                // the shader runs, so it is left out here.
                if (!relative && RegNum(src[1]) + rows > RegisterLimit(RegType(src[1]), pixel))
                    return Fail("matrix rows out of range", at);
            }
            ++instructionTotal;
            if (pixel) {
                if (info->texture) {
                    if (arithmeticSeen) return Fail("texture instruction after arithmetic", at);
                    if (coissue) return Fail("co-issued texture instruction", at);
                    if (++textureCount > kPsMaxTexture) return Fail("too many texture instructions", at);
                    std::string code;
                    if (!Texture(op, dst, src, at, &code)) return false;
                    // Can be appended at once: texture instructions are refused after the first
                    // arithmetic one, so no held-back instruction can be waiting.
                    body += "    " + code + "\n";
                    continue;
                }
                if (matrixRowsLeft > 0) return Fail("texture matrix sequence broken", at);
                arithmeticSeen = true;
                // The pixel shader's registers t may be read only once written.
                for (uint32_t k = 0; k < info->sources; ++k)
                    if (RegType(src[k]) == REG_ADDR && !(textureWritten & (1u << RegNum(src[k]))))
                        return Fail("t register read before a texture instruction wrote it", at);
                std::string value = PixelResult(dst, Arithmetic(op, dst, src));
                uint32_t mask = (dst >> 16) & 0xF;
                // An arithmetic write makes the t register readable too, for the instructions that
                // follow.
                if (RegType(dst) == REG_ADDR) textureWritten |= 1u << RegNum(dst);
                if (coissue) {
                    if (!pairOpen) return Fail("co-issue without a first instruction", at);
                    // The halves usually write colour and alpha: masks 7 and 8 share no bit. With
                    // an overlap the outcome would depend on the order of the stores.
                    if (mask & pairMask) return Fail("co-issued instructions write the same components", at);
                    std::string name = "p" + std::to_string(uint32_t(pairIndex)) + "b";
                    // Both values are computed before either is stored, so the second instruction
                    // still sees the registers as they were before the pair, even when it reads
                    // what the first one writes.
                    body += "    {\n" + pairValues + "        vec4 " + name + " = " + value + ";\n" +
                            pairStores + "        " + Store(dst, name) + "\n    }\n";
                    pairOpen = false;
                    ++pairIndex;
                    continue;
                }
                // The instruction held back turned out to have no partner, so it is written out
                // alone before the new one takes its place.
                if (pairOpen) body += "    {\n" + pairValues + pairStores + "    }\n";
                if (++arithmeticCount > kPsMaxArithmetic) return Fail("too many arithmetic instructions", at);
                // Held back one instruction: the next may be co-issued with it.
                std::string name = "p" + std::to_string(uint32_t(pairIndex)) + "a";
                pairValues = "        vec4 " + name + " = " + value + ";\n";
                pairStores = "        " + Store(dst, name) + "\n";
                pairMask = mask;
                pairOpen = true;
                continue;
            }
            if (instructionTotal > kVsMaxInstructions) return Fail("too many instructions", at);
            // The result goes into a local d first, so a destination that is also a source is read
            // completely before it changes. The braces let every instruction reuse that name.
            body += "    { vec4 d = " + Arithmetic(op, dst, src) + "; " + Store(dst, "d") + " }\n";
        }
        if (!ended) return Fail("no end token", count);
        if (pixel) {
            // The last arithmetic instruction is still held back when the stream ends; without
            // this its result would be missing.
            if (pairOpen) body += "    {\n" + pairValues + pairStores + "    }\n";
            if (matrixRowsLeft > 0) return Fail("texture matrix sequence not finished", count);
        }
        // Built last, when all def values are known, and placed in front of the body because the
        // instructions refer to the k names. The row variables are declared in every pixel shader,
        // used or not.
        std::string head;
        for (uint32_t n = 0; n < 96; ++n)
            if (defined[n]) head += "    const vec4 k" + std::to_string(n) + " = " + definedText[n] + ";\n";
        if (pixel) head += "    float mrow0 = 0.0, mrow1 = 0.0;\n";
        out->body = head + body;
        out->instructions = instructionTotal;
        return true;
    }
};

}  // namespace

// Needs a valid out, which is overwritten in every case; error may be null and is left alone on
// success. On failure out goes back to its default state, including the pixel flag, so a caller
// never sees masks or inputs from a partly read stream.
bool D3D9_TranslateShader(const uint32_t* tokens, size_t count, bool pixel, D3D9_ShaderCode* out,
                          std::string* error) {
    *out = D3D9_ShaderCode{};
    out->pixel = pixel;
    if (tokens == nullptr) {
        if (error != nullptr) *error = "no token stream";
        return false;
    }
    Translator t;
    t.tokens = tokens;
    t.count = count;
    t.pixel = pixel;
    t.out = out;
    if (!t.Run()) {
        if (error != nullptr) *error = t.error;
        *out = D3D9_ShaderCode{};
        return false;
    }
    return true;
}
