// Registers the installation under test in a component location database of its own, so that
// the method finds itself installed (a group line and no warning at start-up).
//
//     run_method(args, with_registration());                 // group "kvxadm"
//     run_method(args, with_registration({{"LANG", "C"}}));  // and further variables
#pragma once
#include <filesystem>
#include <string>

#include "harness.h"

constexpr const char* E2E_GROUP = "kvxadm";

// A path as the method sees it: unchanged natively; under wine the Windows path on drive Z:,
// which wine maps to the Unix root.
inline std::string e2e_path_for_method(const std::string& unix_path)
{
    if (!e2e_under_wine()) return unix_path;
    std::string drive = scratch_wine_drive() + "/";
    std::string p =
        unix_path.rfind(drive, 0) == 0 ? "C:/" + unix_path.substr(drive.size()) : "Z:" + unix_path;
    for (auto& c : p)
        if (c == '/') c = '\\';
    return p;
}

// The installation directory as the method computes it from its own file.
inline std::string e2e_install_dir_for_method()
{
    std::error_code ec;
    auto dir = std::filesystem::canonical(e2e_install_dir(), ec);
    return e2e_path_for_method(ec ? e2e_install_dir() : dir.string());
}

// Writes a database naming ZANDREL in the installation under test with the group; returns the
// database's Unix path.
inline std::string write_registration(const std::string& group = E2E_GROUP)
{
    std::string path = scratch_dir("components") + "/components";
    write_file(path, "ZANDREL 8.1 " + e2e_install_dir_for_method() + " " + group + "\n");
    return path;
}

// env plus GRENDIX_COMPONENT_FILE naming a fresh registration (unless env sets it already).
inline env_list with_registration(env_list env = {}, const std::string& group = E2E_GROUP)
{
    for (auto& [k, v] : env)
        if (k == "GRENDIX_COMPONENT_FILE") return env;
    env.emplace_back("GRENDIX_COMPONENT_FILE", e2e_path_for_method(write_registration(group)));
    return env;
}
