// Which environment variables a run keeps: the table's names, and TZ's rule form.
#include "oslayer.h"

namespace {

bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// A zone name: three letters or more, or "<" letters, digits, '+' and '-' (three or more) ">".
bool zone_name(const char*& s)
{
    const char* p = s;
    if (*p == '<') {
        ++p;
        while (alpha(*p) || digit(*p) || *p == '+' || *p == '-') ++p;
        if (*p != '>' || p - s < 4) return false;
        s = p + 1;
        return true;
    }
    while (alpha(*p)) ++p;
    if (p - s < 3) return false;
    s = p;
    return true;
}

// A number of at most `most` digits.
bool number(const char*& s, int most)
{
    int n = 0;
    while (digit(s[n]) && n <= most) ++n;
    if (n == 0 || n > most) return false;
    s += n;
    return true;
}

// [+-]hh[:mm[:ss]]; the rule's times may take three digits of hours.
bool clock_time(const char*& s, int hour_digits)
{
    if (*s == '+' || *s == '-') ++s;
    if (!number(s, hour_digits)) return false;
    for (int i = 0; i < 2 && *s == ':'; ++i) {
        ++s;
        if (!number(s, 2)) return false;
    }
    return true;
}

// Jn, n, or Mm.w.d, then an optional /time.
bool rule_date(const char*& s)
{
    if (*s == 'M') {
        ++s;
        if (!number(s, 2) || *s++ != '.' || !number(s, 1) || *s++ != '.' || !number(s, 1))
            return false;
    } else {
        if (*s == 'J') ++s;
        if (!number(s, 3)) return false;
    }
    if (*s == '/') return clock_time(++s, 3);
    return true;
}

} // namespace

bool os_tz_rule_form(const char* value)
{
    const char* s = value;
    if (!zone_name(s) || !clock_time(s, 2)) return false;
    if (!*s) return true;
    if (!zone_name(s)) return false;
    if (*s && *s != ',' && !clock_time(s, 2)) return false;
    if (!*s) return true;
    if (*s++ != ',' || !rule_date(s) || *s++ != ',' || !rule_date(s)) return false;
    return !*s;
}

bool os_env_kept(const os_env_keep* keep, size_t count, const char* name, const char* value,
                 bool privileged)
{
    for (size_t i = 0; i < count; ++i) {
        if (!os_same_env_name(keep[i].name, name)) continue;
        return keep[i].value == OS_ENV_ANY || !privileged || os_tz_rule_form(value);
    }
    return false;
}
