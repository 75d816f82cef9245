// The code sets we ship: the one list that decides which tables the generator writes and the
// tests check against iconv.
#pragma once
#include "codeset.h"

struct ucv_set {
    const char* file;  // table file name (the normalized code-set name)
    const char* iconv; // the set's name for iconv
    cs_kind kind;      // converter kind
};

// The sets, in the order the generator writes them.
extern const ucv_set ucv_sets[];
extern const int ucv_set_count;
