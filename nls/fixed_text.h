// Bounded text: the one copy that is cut to its room and always terminated, and the text field
// of at most N characters built on it. It sits in the lowest layer so that every layer above
// uses the same copy.
#pragma once
#include <cstddef>
#include <cstring>

// Copies the first n bytes of src into out of size bytes, cut to size - 1 and terminated;
// writes nothing when size is 0. out and src may overlap. Returns the count kept.
inline std::size_t copy_text(char* out, std::size_t size, const char* src, std::size_t n)
{
    if (size == 0) return 0;
    if (n > size - 1) n = size - 1;
    if (n) std::memmove(out, src, n);
    out[n] = '\0';
    return n;
}

// The same for the text of src up to its end; src is not read past size - 1 characters.
inline std::size_t copy_text(char* out, std::size_t size, const char* src)
{
    return size ? copy_text(out, size, src, strnlen(src, size - 1)) : 0;
}

template <std::size_t N>
struct fixed_text {
    static constexpr std::size_t capacity = N;
    char s[N + 1] = {};

    void assign(const char* src) { copy_text(s, N + 1, src ? src : ""); }
    void assign(const char* src, std::size_t n) { copy_text(s, N + 1, src, n); }
    void clear() { s[0] = '\0'; }
    const char* c_str() const { return s; }
    std::size_t size() const { return std::strlen(s); }
    bool empty() const { return s[0] == '\0'; }
    bool equals(const char* t) const { return std::strcmp(s, t) == 0; }
};
