// The layout check of scripts/ (check_format.sh): the formatter runs on
// batches of files, and the check still names each file that differs, with
// the lines that would change, wherever it falls among the batches; --fix
// formats those files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scripts/run_command.h"
#include "support/temp_dir.h"

namespace {

CommandResult runFormatCheck(const std::vector<std::string>& args)
{
    std::string cmd = "bash '" KESTA_SOURCE_DIR "/scripts/check_format.sh'";
    for (const std::string& a : args)
        cmd += " '" + a + "'";
    return runCommand(cmd);
}

std::string readFile(const std::filesystem::path& p)
{
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

} // namespace

TEST(FormatCheck, NamesEveryFileThatDiffersAcrossBatchesAndFixesThem)
{
    TempDir dir;
    std::filesystem::copy_file(KESTA_SOURCE_DIR "/.clang-format", dir.path() / ".clang-format");
    // Enough files for several batches; two that differ, one among the first
    // and one among the last, one with a space in its name.
    std::vector<std::string> files;
    for (int i = 0; i < 300; i++) {
        const std::string path = (dir.path() / ("f" + std::to_string(i) + ".cpp")).string();
        std::ofstream(path) << "int f" << i << "() { return " << i << "; }\n";
        files.push_back(path);
    }
    const std::string early = (dir.path() / "early one.h").string();
    const std::string late = (dir.path() / "late.cpp").string();
    std::ofstream(early) << "int  a;\nint  b;\n";
    std::ofstream(late) << "int g( int x ){return x;}\n";
    files.insert(files.begin() + 1, early);
    files.push_back(late);

    CommandResult r = runFormatCheck(files);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.output, "[format] " + early + ": 2 lines differ\n" + "[format] " + late + ": 1 lines differ\n" +
                            "[format] 2 of 302 files differ from .clang-format (3 lines); scripts/check_format.sh "
                            "--fix formats them\n");

    files.insert(files.begin(), "--fix");
    r = runFormatCheck(files);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(readFile(early), "int a;\nint b;\n");
    EXPECT_EQ(readFile(late), "int g(int x) { return x; }\n");
    files.erase(files.begin());
    r = runFormatCheck(files);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "[format] 302 files as .clang-format lays them out\n");

    // A file the formatter cannot read fails the check.
    r = runFormatCheck({(dir.path() / "missing.cpp").string()});
    EXPECT_EQ(r.status, 1) << r.output;
}
