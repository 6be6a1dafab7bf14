/*
 * Implements a text value whose copies share one reference-counted block until somebody writes.
 * Assigning builds a fresh block and drops the old one, while the in-place writers first go
 * through MakeWritable, which gives them an unshared, unlocked block with enough room. Blocks are
 * freed in Release alone. Formatting collects its result outside the string and stores it by
 * Assign, so arguments may point into the string being formatted. GetBuffer and ReleaseBuffer
 * bracket direct writes by a caller and belong together as a pair.
 */
#include "preflight/Source/clt_string.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Header and text come from one allocation, so a single free drops both. The extra byte is for the
// terminator and is not counted: a capacity of 5 gives text indexes 0 to 5. The caller owns the
// one reference the block starts with. Running out of memory ends the process, so callers need no
// null test.
CltString::Header* CltString::NewBlock(int capacity) {
    void* raw = std::malloc(sizeof(Header) + size_t(capacity) + 1);
    if (raw == nullptr) {
        std::fprintf(stderr, "Failed to allocate %zu bytes for %s\n", sizeof(Header) + size_t(capacity) + 1,
                     "CltString");
        std::abort();
    }
    auto* block = static_cast<Header*>(raw);
    block->m_length = 0;
    block->m_capacity = capacity;
    block->m_references = 1;
    block->m_locked = 0;
    block->m_text = reinterpret_cast<char*>(block + 1);
    block->m_text[0] = '\0';
    return block;
}

CltString::CltString(const CltString& other) {
    *this = other;
}

CltString& CltString::operator=(const CltString& other) {
    // Covers self-assignment, two strings on the same block and two empty ones. Past this point
    // Release cannot drop the block that is about to be shared.
    if (other.m_block == m_block) return *this;
    // A locked block is being written through its buffer; a count at its
    // limit cannot be raised: both get a copy of their own.
    if (other.m_block != nullptr && (other.m_block->m_locked != 0 || other.m_block->m_references == 0xFFFF)) {
        Assign(other.c_str(), other.Length());
        return *this;
    }
    Release();
    m_block = other.m_block;
    if (m_block != nullptr) ++m_block->m_references;
    return *this;
}

CltString CltString::Constant(const char* text) {
    CltString s;
    if (text == nullptr || *text == '\0') return s;
    // Only the header of this block is used, since m_text is turned to the caller's text. Release
    // later frees the block and leaves that text alone.
    s.m_block = NewBlock(0);
    s.m_block->m_text = const_cast<char*>(text);  // never written: capacity 0 forces a copy first
    s.m_block->m_length = int32_t(std::strlen(text));
    return s;
}

void CltString::Release() {
    if (m_block != nullptr && --m_block->m_references == 0) std::free(m_block);
    m_block = nullptr;
}

const char* CltString::c_str() const {
    return m_block != nullptr ? m_block->m_text : "";
}

int CltString::Length() const {
    return m_block != nullptr ? m_block->m_length : 0;
}

int CltString::ShareCount() const {
    return m_block != nullptr ? m_block->m_references : 0;
}

bool CltString::operator==(const char* text) const {
    return std::strcmp(c_str(), text != nullptr ? text : "") == 0;
}

void CltString::MakeWritable(int capacity) {
    // The last test turns away a constant text even when a capacity of 0 is asked for, which the
    // comparison before it would let through.
    if (m_block != nullptr && m_block->m_references == 1 && m_block->m_locked == 0 &&
        m_block->m_capacity >= capacity && m_block->m_capacity > 0)
        return;
    int length = Length();
    // A request smaller than the text must not cut it: 5 characters with a request of 1 get a
    // block of 5. The text moves over before Release, which may free its source.
    Header* block = NewBlock(capacity > length ? capacity : length);
    std::memcpy(block->m_text, c_str(), size_t(length) + 1);
    block->m_length = length;
    Release();
    m_block = block;
}

void CltString::Assign(const char* text) {
    Assign(text, text != nullptr ? int(std::strlen(text)) : 0);
}

void CltString::Assign(const char* text, int length) {
    if (text == nullptr || length <= 0) {
        Release();
        return;
    }
    // The text may lie in this string's own block: copy it before releasing.
    Header* block = NewBlock(length);
    std::memcpy(block->m_text, text, size_t(length));
    block->m_text[length] = '\0';
    block->m_length = length;
    Release();
    m_block = block;
}

void CltString::Append(const char* text) {
    Append(text, text != nullptr ? int(std::strlen(text)) : 0);
}

void CltString::Append(const char* text, int length) {
    if (text == nullptr || length <= 0) return;
    std::string copy(text, size_t(length));  // text may point into this string
    int old = Length();
    // Growth is exact: adding "cd" to "ab" asks for 4, so a string built piece by piece is copied
    // again whenever its block has no room left.
    MakeWritable(old + length);
    std::memcpy(m_block->m_text + old, copy.data(), size_t(length));
    m_block->m_length = old + length;
    m_block->m_text[m_block->m_length] = '\0';
}

void CltString::Format(const char* format, ...) {
    char buffer[kFormatCapacity];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    Assign(buffer);
}

// Rebuilds each accepted conversion as a small format of its own and lets snprintf fill just that
// one, so the outside text is never handed to printf as a whole.
bool CltString::FormatChecked(const char* format, std::initializer_list<CltFormatArg> args) {
    std::string out;
    bool clean = true;
    const CltFormatArg* next = args.begin();
    const char* p = format != nullptr ? format : "";
    while (*p != '\0') {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        std::string spec = "%";
        while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) spec += *p++;
        int digits = 0;
        while (*p >= '0' && *p <= '9') spec += *p++, ++digits;
        if (*p == '.') {
            spec += *p++;
            while (*p >= '0' && *p <= '9') spec += *p++, ++digits;
        }
        char conversion = *p;
        if (conversion != '\0') ++p;
        // strchr also finds the terminator of its set, so a format that ends inside a conversion
        // has to be excluded first.
        bool number = conversion != '\0' && std::strchr("diuxX", conversion) != nullptr;
        bool text = conversion == 's';
        // Every conversion stands for the next argument, used or not, so the
        // ones after a misfit still meet their own.
        const CltFormatArg* argument = next != args.end() ? next++ : nullptr;
        // Digits of width and precision are counted together: "%8.2d" has two and is filled,
        // "%10.20d" has four and is copied. This keeps a padded number within piece. Length
        // letters are not accepted: "%ld" is copied and still uses up its argument.
        if (!(number || text) || digits > 3 || argument == nullptr || argument->m_isText != text) {
            out.append(start, size_t(p - start));  // copied as it stands
            clean = false;
            continue;
        }
        char piece[kFormatCapacity];
        if (text) {
            spec += 's';
            std::snprintf(piece, sizeof(piece), spec.c_str(), argument->m_text);
        } else {
            // The number is stored as a long long and needs the matching length: "%05d" becomes
            // "%05lld", which turns 42 into "00042".
            spec += "ll";
            spec += conversion;
            std::snprintf(piece, sizeof(piece), spec.c_str(), argument->m_number);
        }
        out += piece;
    }
    if (out.size() >= size_t(kFormatCapacity)) out.resize(kFormatCapacity - 1);
    Assign(out.c_str(), int(out.size()));
    return clean;
}

void CltString::MakeUpper() {
    if (IsEmpty()) return;
    // Gives this string its own copy of a shared or constant text, so other holders keep their
    // case.
    MakeWritable(Length());
    for (char* c = m_block->m_text; *c != '\0'; ++c)
        if (*c >= 'a' && *c <= 'z') *c = char(*c - 'a' + 'A');
}

char* CltString::GetBuffer(int minLength) {
    // Asking for at least 1 keeps the capacity off 0, the mark of a constant text.
    MakeWritable(minLength > 0 ? minLength : 1);
    m_block->m_locked = 1;
    return m_block->m_text;
}

void CltString::ReleaseBuffer() {
    if (m_block == nullptr) return;
    m_block->m_locked = 0;
    // The index equals the capacity, which is the extra byte NewBlock allocates, so the write
    // stays inside the block that GetBuffer provided.
    m_block->m_text[m_block->m_capacity] = '\0';  // a caller may have filled the buffer to its end
    m_block->m_length = int32_t(std::strlen(m_block->m_text));
}

void CltString::NormaliseFolder() {
    int length = Length();
    const char* t = c_str();
    // Takes "D:" and "D:\" to "D:\", and "D:x" as well. With a single character t[1] is the
    // terminator, so the read is within the text.
    if (length > 0 && length < 4 && t[1] == ':') {
        char root[4] = {t[0], ':', '\\', '\0'};
        Assign(root);
    } else if (length > 0 && t[length - 1] == '\\') {
        // t points into this string's own block, which Assign allows. "C:\Games\" becomes
        // "C:\Games", and a lone "\" becomes the empty string.
        Assign(t, length - 1);
    }
}

CltString CltString::Join(const CltString& other) const {
    if (IsEmpty()) {
        CltString result = other;
        result.NormaliseFolder();
        return result;
    }
    CltString result = *this;
    bool firstEnds = c_str()[Length() - 1] == '\\';
    const char* second = other.c_str();
    bool secondStarts = second[0] == '\\';
    // "C:\" with "\Data" loses one separator and "C:\Games" with "Data" gains one; an empty second
    // text gives "C:\Games\". result starts on this string's block, and Append moves it to its own
    // before writing.
    if (firstEnds && secondStarts)
        ++second;
    else if (!firstEnds && !secondStarts)
        result.Append("\\");
    result.Append(second);
    return result;
}
