// Reading orvel source: files and standard input, decoded and reported as
// the host would read them as text.
#pragma once

#include <string>

#include "base/error.h"

namespace orvel {

// How a source is read: as orvel's UTF-8 text, or as the bytes of host
// source, which the host's parser decodes itself (by its coding
// declaration).
enum class SourceKind { Orvel, Host };

// Reads the file at `path` whole as UTF-8 text, with CR LF and CR read as LF
// (host source: its bytes as they are). Failures are HostErrors worded as
// the host words them (FileNotFoundError, IsADirectoryError,
// PermissionError, UnicodeDecodeError).
std::string read_source_file(const std::string &path, SourceKind kind = SourceKind::Orvel);

// Reads standard input whole as UTF-8 text (line ends are kept as they are;
// host source: its bytes as they are).
std::string read_standard_input(SourceKind kind = SourceKind::Orvel);

// The host's error for an operating-system error number, naming `path` when
// one is given.
HostError os_error(int err, const std::string *path = nullptr);

}  // namespace orvel
