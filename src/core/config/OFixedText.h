#pragma once
// A text field of a fixed width, as the unit holds it.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

// Copies a text up to its terminator (at most width - 1 characters) and
// NUL-fills the rest of the target, so the bytes after the terminator are
// always NUL (they go to the unit as is).
void CopyText(char* dst, size_t width, const char* src);
// Texts compare as strings; an unterminated array ends at its width.
bool TextEqual(const char* a, size_t na, const char* b, size_t nb);

template <size_t N, size_t M> void CopyText(char (&dst)[N], const char (&src)[M])
{
    size_t i = 0;
    for (; i + 1 < N && i < M && src[i] != '\0'; ++i)
        dst[i] = src[i];
    for (; i < N; ++i)
        dst[i] = '\0';
}

// N bytes holding a text: the characters up to the first NUL (all N when
// there is none), as the unit compares them. Laid out as a plain char[N],
// so the register map and the .mtr form read and write it in place, and it
// converts to that array wherever a char array or pointer is wanted.
//
// A copy takes the text and NUL-fills the rest: bytes after a terminator
// never travel with it. == compares the texts, so such bytes never count.
template <size_t N> struct OFixedText
{
    static_assert(N > 0);
    using Array = char[N];
    static constexpr size_t kWidth = N;

    char m_sz[N] = {};

    constexpr OFixedText() = default;
    template <size_t M> constexpr explicit OFixedText(const char (&text)[M])
    {
        for (size_t i = 0; i + 1 < N && i < M && text[i] != '\0'; ++i)
            m_sz[i] = text[i];
    }
    OFixedText(const OFixedText& o) { CopyText(m_sz, N, o.m_sz); }
    OFixedText& operator=(const OFixedText& o)
    {
        if (this != &o)
            CopyText(m_sz, N, o.m_sz);
        return *this;
    }

    bool operator==(const OFixedText& o) const { return TextEqual(m_sz, N, o.m_sz, N); }
    // Against a C string: the texts, not the addresses.
    bool operator==(const char* text) const
    {
        return text != nullptr && View() == std::string_view(text);
    }

    operator Array&() { return m_sz; }
    operator const Array&() const { return m_sz; }

    // The text, up to its terminator.
    std::string_view View() const { return std::string_view(m_sz, strnlen(m_sz, N)); }
    std::string Str() const { return std::string(View()); }
    // Streams the text (an array's conversion would print its address).
    template <typename Stream>
    friend auto operator<<(Stream& os, const OFixedText& t) -> decltype(os << std::string_view())
    {
        return os << t.View();
    }

    // All N bytes, as a char array's.
    char* begin() { return m_sz; }
    char* end() { return m_sz + N; }
    const char* begin() const { return m_sz; }
    const char* end() const { return m_sz + N; }
};

template <typename T> constexpr bool kIsFixedText = false;
template <size_t N> constexpr bool kIsFixedText<OFixedText<N>> = true;

static_assert(sizeof(OFixedText<29>) == 29 && alignof(OFixedText<29>) == 1 &&
                  std::is_standard_layout_v<OFixedText<29>>,
              "a fixed text is laid out as its char array");

template <size_t N, size_t M> void CopyText(OFixedText<N>& dst, const char (&src)[M])
{
    CopyText(dst.m_sz, src);
}
template <size_t N, size_t M> void CopyText(char (&dst)[N], const OFixedText<M>& src)
{
    CopyText(dst, src.m_sz);
}
