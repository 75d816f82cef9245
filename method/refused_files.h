// The warnings about files that a privileged run does not trust (os_open_trusted refused them),
// one line for each file, written as soon as lines can be written.
#pragma once

// Sets the report hook of the platform layer; reports wait until refused_files_ready.
void refused_files_start();
// Lines can be written now (the default code set is chosen): what waited is written.
void refused_files_ready();
