// The request key.
#include "request_key.h"

#include <cstdio>

#include "method_options.h"

int build_request_key(char* buf, const method_options& mo, key_form form)
{
    int n;
    if (form == KEY_FULL)
        n = std::snprintf(buf, REQUEST_KEY_SIZE, "%s%s%s%s%d%d", mo.options_name.c_str(),
                          mo.key_name.c_str(), mo.station.c_str(), mo.job_name.c_str(),
                          mo.job_number, mo.key_number);
    else
        n = std::snprintf(buf, REQUEST_KEY_SIZE, "%s", mo.job_id.c_str());
    if (n < 0) {
        buf[0] = '\0';
        return 0;
    }
    return n < REQUEST_KEY_SIZE ? n : REQUEST_KEY_SIZE - 1;
}
