// A text field of at most N characters, always terminated; input that is too long is cut.
#pragma once
#include <cstddef>
#include <cstring>

template <std::size_t N>
struct fixed_text {
    static constexpr std::size_t capacity = N;
    char s[N + 1] = {};

    void assign(const char* src) { assign(src, src ? std::strlen(src) : 0); }
    void assign(const char* src, std::size_t n)
    {
        if (n > N) n = N;
        if (n) std::memmove(s, src, n);
        s[n] = '\0';
    }
    void clear() { s[0] = '\0'; }
    const char* c_str() const { return s; }
    std::size_t size() const { return std::strlen(s); }
    bool empty() const { return s[0] == '\0'; }
    bool equals(const char* t) const { return std::strcmp(s, t) == 0; }
};
