// The installation's local options file.
#include "localopts.h"

#include "install_paths.h"
#include "oslayer.h"
#include "tokenize.h"

namespace {
constexpr int LOCALOPTS_PIECE = 255; // characters per read
}

int localopts_get(std::FILE* f, const char* key, char* value, size_t size)
{
    return options_lookup(f, key, value, size, LOCALOPTS_PIECE);
}

int localopts_dateformat(char* value, size_t size)
{
    if (size == 0) return -1;
    std::snprintf(value, size, "1");
    char path[INSTALL_DIR_SIZE + 16] = "localopts";
    if (install_path(path, sizeof path) < 0) return -1;
    std::string text;
    if (os_read_file(path, text) != 0) return -1;
    // An empty value counts as missing: "dateformat =" alone keeps the default format.
    if (!options_lookup_text(text.data(), text.size(), "dateformat", value, size,
                             LOCALOPTS_PIECE) ||
        !value[0])
        std::snprintf(value, size, "1");
    return 0;
}
