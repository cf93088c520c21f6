// A stand-in for one of the program's children (the build host, the code
// layers' host): a shell script of the given lines in a test's folder,
// made executable. Returns its path ("" when it cannot be written).
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "support/temp_dir.h"

inline std::string standInProgram(const TempDir& dir, const char* name, const std::string& script)
{
    const std::string path = (dir.path() / name).string();
    {
        std::ofstream out(path);
        out << "#!/bin/sh\n" << script << "\n";
        if (!out)
            return std::string();
    }
    return chmod(path.c_str(), 0755) == 0 ? path : std::string();
}
