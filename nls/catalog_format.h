// The layout of a catalog file, shared by the reader and the catalog compiler.
// All integers are unsigned 32-bit big-endian; offsets count from the start of the file.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr char CAT_MAGIC[8] = {'*', 'v', 'e', 'z', 'i', 'v', 'o', '*'};
constexpr uint32_t CAT_FORMAT = 1;

// File header.
constexpr size_t CAT_HEADER_SIZE = 28;
constexpr size_t CATH_FORMAT = 8;
constexpr size_t CATH_FILE_SIZE = 12; // written by the compiler, not read
constexpr size_t CATH_MESSAGES = 16;  // written by the compiler, not read
constexpr size_t CATH_SETS = 20;      // live sets
constexpr size_t CATH_FIRST_SET = 24;

// Set record; the records form a chain.
constexpr size_t CAT_SET_SIZE = 28;
constexpr size_t CATS_NUMBER = 0;
constexpr size_t CATS_NEXT = 4;
constexpr size_t CATS_INDEX = 8;
constexpr size_t CATS_TEXT = 12;
constexpr size_t CATS_TEXT_SIZE = 16;
constexpr size_t CATS_COUNT = 20;
constexpr size_t CATS_DELETED = 24;

// Message index entry.
constexpr size_t CAT_ENTRY_SIZE = 12;
constexpr size_t CATM_NUMBER = 0;
constexpr size_t CATM_OFFSET = 4;
constexpr size_t CATM_DELETED = 8;

// Set and message numbers the compiler accepts.
constexpr uint32_t CAT_NUMBER_MAX = 32767;

// Larger files are refused: keeps every allocation made for a file within reason.
constexpr uint64_t CAT_FILE_MAX = 64u << 20;

inline uint32_t cat_get32(const unsigned char* p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

inline void cat_put32(unsigned char* p, uint32_t v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}
