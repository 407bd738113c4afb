// Reading files and splitting text, for tests that compare what a file or a
// run holds line by line.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orvel_test {

// The whole file, byte for byte; empty when it cannot be read.
inline std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The lines of `text`, without their line feeds.
inline std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace orvel_test
