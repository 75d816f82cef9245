// The code sets we ship: table file name, the name iconv knows them by, converter kind.
#include "ucv_oracle.h"

// Each row gives the table file name, the name iconv knows the set by, and a converter kind
// number. ucv_set_cases uses the iconv name on POSIX and the file name on Windows.
const ucv_set ucv_sets[] = {
    {"ASCII", "ANSI_X3.4-1968", 1},
    {"1250", "CP1250", 1},
    {"1251", "CP1251", 1},
    {"1252", "CP1252", 1},
    {"437", "IBM437", 1},
    {"850", "IBM850", 1},
    {"ISO88591", "ISO-8859-1", 1},
    {"ISO885915", "ISO-8859-15", 1},
    {"037", "IBM037", 8},
    {"273", "IBM273", 8},
    {"500", "IBM500", 8},
    {"1047", "IBM1047", 8},
    {"1140", "IBM1140", 8},
    {"1141", "IBM1141", 8},
    {"932", "CP932", 2},
    {"936", "GBK", 2},
    {"949", "UHC", 2},
    {"950", "CP950", 2},
    {"EUCJP", "EUC-JP", 3},
    {"EUCKR", "EUC-KR", 3},
    {"939", "IBM939", 4},
    {"1399", "IBM1399", 4},
    {"933", "IBM933", 4},
    {"935", "IBM935", 4},
    {"937", "IBM937", 4},
    {"GB18030", "GB18030", 10},
};
// The row count is derived from the array's size, so adding a row needs no other change.
const int ucv_set_count = sizeof ucv_sets / sizeof ucv_sets[0];
