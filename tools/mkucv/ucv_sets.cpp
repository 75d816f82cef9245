// The code sets we ship: table file name, the name iconv knows them by, converter kind.
#include "ucv_sets.h"

// Each entry gives the table file name, the iconv name and the converter kind; the generator
// writes them in this order, so a new set is one more line here.
const ucv_set ucv_sets[] = {
    {"ASCII", "ANSI_X3.4-1968", CS_SINGLE},
    {"1250", "CP1250", CS_SINGLE},
    {"1251", "CP1251", CS_SINGLE},
    {"1252", "CP1252", CS_SINGLE},
    {"437", "IBM437", CS_SINGLE},
    {"850", "IBM850", CS_SINGLE},
    {"ISO88591", "ISO-8859-1", CS_SINGLE},
    {"ISO885915", "ISO-8859-15", CS_SINGLE},
    {"037", "IBM037", CS_EBCDIC},
    {"273", "IBM273", CS_EBCDIC},
    {"500", "IBM500", CS_EBCDIC},
    {"1047", "IBM1047", CS_EBCDIC},
    {"1140", "IBM1140", CS_EBCDIC},
    {"1141", "IBM1141", CS_EBCDIC},
    {"932", "CP932", CS_DOUBLE},
    {"936", "GBK", CS_DOUBLE},
    {"949", "UHC", CS_DOUBLE},
    {"950", "CP950", CS_DOUBLE},
    {"EUCJP", "EUC-JP", CS_MULTI},
    {"EUCKR", "EUC-KR", CS_MULTI},
    {"939", "IBM939", CS_EBCDIC_DBCS},
    {"1399", "IBM1399", CS_EBCDIC_DBCS},
    {"933", "IBM933", CS_EBCDIC_DBCS},
    {"935", "IBM935", CS_EBCDIC_DBCS},
    {"937", "IBM937", CS_EBCDIC_DBCS},
    {"GB18030", "GB18030", CS_GB18030},
};
// Counted from the array, so adding an entry needs no other change.
const int ucv_set_count = sizeof ucv_sets / sizeof ucv_sets[0];
