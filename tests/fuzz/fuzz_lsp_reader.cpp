// Fuzz harness of the language server's message reader: any bytes are split
// into pieces (the first byte chooses their size), fed to the framing reader
// as a client's stream would arrive, and every frame's body is read as a
// JSON-RPC message and answered as the server answers an invalid one. A
// crash, a sanitizer finding, an exception, a hang or unbounded memory is a
// fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lsp/framing.h"
#include "lsp/jsonrpc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    size_t piece = size_t(data[0]) + 1;
    std::string_view bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
    orvel::lsp::MessageReader reader;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        reader.feed(bytes.substr(at, piece));
        while (std::optional<orvel::lsp::Frame> f = reader.next()) {
            if (!f->error.empty()) continue;
            orvel::lsp::Incoming m = orvel::lsp::read_message(f->body);
            if (m.kind == orvel::lsp::Incoming::Kind::Invalid) (void)orvel::lsp::serialize(m.error);
        }
    }
    return 0;
}
