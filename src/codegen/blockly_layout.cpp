// Where the top-level blocks of the document stand in Blockly's editor.
// Blockly puts a block without a position at the workspace's origin, so
// blocks printed without one cover each other. Each root gets `x` and `y`:
// one column, the definitions first, each block below the one before by
// an estimate of that block's height and a margin.
#include <algorithm>
#include <string>

#include "codegen/blockly_codegen.h"

namespace orvel::codegen::blockly {

namespace {

// Heights in workspace units, each a little above what Blockly's default
// renderer draws, so that errors add up to more room, never to less.
constexpr int kRow = 28;            // a row of fields, or of values without inputs
constexpr int kInlinePad = 12;      // around a value plugged into an inline input
constexpr int kExternalPad = 2;     // beside a value on a row of its own
constexpr int kEmptyStack = 26;     // an empty statement input
constexpr int kBetweenStacks = 12;  // between two statement inputs
constexpr int kStackEnd = 16;       // below the last statement input
constexpr int kMargin = 30;         // between two top-level blocks
constexpr int kLeft = 20;
constexpr int kTop = 20;

// The estimated heights of blocks, read from their elements.
class Heights {
public:
    explicit Heights(const Document &doc) : doc_(doc) {}

    // A block and the blocks chained below it.
    int stack(Handle first) const {
        int height = 0;
        for (std::optional<Handle> at = first; at; at = next(*at)) height += block(*at);
        return height;
    }

private:
    const Document &doc_;

    std::optional<Handle> next(Handle block) const {
        for (Handle c : doc_.children(block))
            if (doc_.tag(c) == "next" && doc_.has_children(c)) return doc_.first_child(c);
        return std::nullopt;
    }

    // One block with its inputs: the sum of its rows.
    int block(Handle b) const {
        const BlockShape *shaped = shape(doc_.get(b, "type").value_or(""));
        const Rows rows = shaped ? shaped->rows : Rows::kExternal;
        int height = rows == Rows::kBelowLabel ? kRow : 0;
        int inline_row = 0, stacks = 0;
        for (Handle c : doc_.children(b)) {
            std::string_view tag = doc_.tag(c);
            if (tag == "value") {
                int value = doc_.has_children(c) ? block(doc_.first_child(c)) : 0;
                if (rows == Rows::kInline) inline_row = std::max(inline_row, value + kInlinePad);
                else height += std::max(kRow, value + kExternalPad);
            } else if (tag == "statement") {
                if (stacks++ > 0) height += kBetweenStacks;
                height += std::max(kEmptyStack, doc_.has_children(c) ? stack(doc_.first_child(c)) : 0);
            }
        }
        height += inline_row;
        if (height == 0) height = kRow;
        if (stacks > 0) height += kStackEnd;
        return std::max(height, kRow);
    }
};

}  // namespace

void CodeGen::place_roots() {
    // Definitions first, each group in the program's order.
    std::stable_partition(roots_.begin(), roots_.end(), [&](Handle root) { return !shape_of(root).previous; });
    Heights heights(doc_);
    int y = kTop;
    for (Handle root : roots_) {
        doc_.set(root, "x", std::to_string(kLeft));
        doc_.set(root, "y", std::to_string(y));
        y += heights.stack(root) + kMargin;
    }
}

}  // namespace orvel::codegen::blockly
