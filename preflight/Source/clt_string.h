// CltString: the checker's reference-counted text.
//
// A string is a pointer to one block: a header (length, capacity, reference
// count, lock flag, text pointer) followed by the text and its terminator.
// A capacity of 0 marks a constant text that the block points to and does not
// own. A null pointer is the empty string. Copies share the block and count
// it; writing to a block that is shared, locked or too small copies it first.
// Strings are not shared across threads.
//
// Besides text operations it joins folder paths in the Windows manner, and
// formats: Format with formats of our own (checked by the compiler), and
// FormatChecked with formats that come from outside, such as the setup
// library's texts (checked against the arguments at run time).
#pragma once
#include <cstdint>
#include <initializer_list>

// One argument of FormatChecked: a number for %d, %i, %u, %x, %X, a text for %s.
struct CltFormatArg {
    CltFormatArg(int value) : m_isText(false), m_number(value) {}
    CltFormatArg(long long value) : m_isText(false), m_number(value) {}
    CltFormatArg(const char* text) : m_isText(true), m_text(text != nullptr ? text : "") {}
    bool m_isText;
    long long m_number = 0;
    const char* m_text = "";
};

class CltString {
  public:
    static constexpr int kFormatCapacity = 1024;  // formatting writes at most this many characters less one

    CltString() = default;
    CltString(const char* text) { Assign(text); }
    CltString(const CltString& other);
    CltString& operator=(const CltString& other);
    CltString& operator=(const char* text) {
        Assign(text);
        return *this;
    }
    ~CltString() { Release(); }

    // A string over a constant text that it does not own (the text must outlive it).
    static CltString Constant(const char* text);

    const char* c_str() const;
    int Length() const;
    bool IsEmpty() const { return Length() == 0; }
    bool operator==(const char* text) const;

    void Assign(const char* text);
    void Assign(const char* text, int length);
    CltString& operator+=(const char* text) {
        Append(text);
        return *this;
    }
    void Append(const char* text);
    void Append(const char* text, int length);
    // printf-style into a buffer of kFormatCapacity characters; longer results are cut.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The same for an outside format: every conversion but %% stands for the next
    // argument, and is filled with it when it is %[-+ #0][width][.precision] followed by
    // d, i, u, x or X for a number, or s for a text (widths and precisions of at most
    // three digits); any other conversion, or one without a fitting argument, is copied
    // as it stands. Answers false when something had to be copied so.
    bool FormatChecked(const char* format, std::initializer_list<CltFormatArg> args);
    void MakeUpper();

    // A writable buffer of at least minLength characters plus terminator; the
    // string is locked until ReleaseBuffer, which measures the length again.
    char* GetBuffer(int minLength);
    void ReleaseBuffer();

    // A text shorter than 4 characters whose second character is ':' becomes
    // the drive root ("D:\"); otherwise one trailing '\' is removed.
    void NormaliseFolder();
    // This and other with exactly one '\' between them; other normalised when this is empty.
    CltString Join(const CltString& other) const;

    // The reference count of the block (0 for the empty string), for tests.
    int ShareCount() const;

  private:
    struct Header {
        int32_t m_length;
        int32_t m_capacity;  // 0: constant text, not owned
        uint16_t m_references;
        uint16_t m_locked;
        char* m_text;
    };

    void Release();
    // Makes the block this string's own with room for capacity characters, keeping the text.
    void MakeWritable(int capacity);
    static Header* NewBlock(int capacity);

    Header* m_block = nullptr;
};
