/*
 * Builds, copies, walks, rewrites and prints the trees that an Arena holds. A node's field array
 * is laid out by its kind's entry in the static table, so allocation, traversal, copying and
 * dumping all take the field count and order from there. Copies are made through the same
 * allocation calls as new nodes and so belong to the arena that makes them, which lets a copy
 * outlive its source tree. Rewriting works in place: a pass returns a result for a node, and the
 * enclosing field or list is updated from it. Dumping is a recursive descent that appends to one
 * string.
 */
#include "ast/ast.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace orvel::ast {

std::optional<Kind> kind_from_name(std::string_view name) {
    static const std::unordered_map<std::string_view, Kind> by_name = [] {
        std::unordered_map<std::string_view, Kind> m;
        // The keys are views into the static kind table, so they stay valid for the whole run
        // without being copied.
        for (size_t i = 0; i < kKindCount; ++i) m.emplace(detail::kKinds[i].name, static_cast<Kind>(i));
        return m;
    }();
    auto it = by_name.find(name);
    if (it == by_name.end()) return std::nullopt;
    return it->second;
}

int field_index(Kind k, std::string_view field) {
    auto fields = info(k).fields;
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name == field) return int(i);
    return -1;
}

// ---- Node ------------------------------------------------------------------

const Value *Node::mark(std::string_view name) const {
    // A null pointer means the node has no marks. The search is linear and stops at the first
    // match, which is enough because set_mark keeps names unique.
    if (marks)
        for (auto &[k, v] : *marks)
            if (k == name) return &v;
    return nullptr;
}

Value *Node::mark(std::string_view name) {
    // Casting const away is sound because this overload runs only on a non-const node.
    return const_cast<Value *>(static_cast<const Node *>(this)->mark(name));
}

void Node::set_mark(std::string_view name, Value v) {
    if (Value *old = mark(name)) {
        *old = std::move(v);
        return;
    }
    if (!marks) marks = std::make_unique<Marks>();
    // Appending may move the other marks, so a pointer obtained earlier from mark() must not be
    // used after a new name is added.
    marks->emplace_back(std::string(name), std::move(v));
}

void Node::erase_mark(std::string_view name) {
    if (!marks) return;
    for (auto it = marks->begin(); it != marks->end(); ++it)
        if (it->first == name) {
            // Erasing invalidates the iterator, so the loop must end here.
            marks->erase(it);
            return;
        }
}

// ---- Arena -----------------------------------------------------------------

Arena::Arena() = default;

Arena::~Arena() {
    // Field arrays live in the pool, which frees memory but runs no destructors.
    for (Node &n : nodes_) std::destroy_n(n.fields, n.field_count());
}

Node *Arena::make(Kind k) {
    // A deque keeps earlier elements at their addresses as it grows. The raw Node pointers held
    // across the tree depend on that.
    Node &n = nodes_.emplace_back();
    n.kind = k;
    size_t count = info(k).fields.size();
    if (count) {
        void *mem = pool_.allocate(sizeof(Value) * count, alignof(Value));
        n.fields = static_cast<Value *>(mem);
        // The pool hands out raw memory, so the values must be constructed before anything is
        // assigned to them. A default Value holds std::monostate, which makes each field absent.
        std::uninitialized_default_construct_n(n.fields, count);
    }
    return &n;
}

List *Arena::list() { return &lists_.emplace_back(); }

List *Arena::list(std::initializer_list<Value> items) {
    List *l = list();
    l->items.assign(items.begin(), items.end());
    return l;
}

// Nodes and lists are duplicated, and other values are copied with the variant. No record is kept
// of what was already copied: a node reached by two paths becomes two nodes, and a field or mark
// leading back to an ancestor would recurse without end.
Value Arena::deep_copy(const Value &v) {
    if (auto n = std::get_if<Node *>(&v)) return deep_copy(*n);
    if (auto l = std::get_if<List *>(&v)) return deep_copy(*l);
    return v;
}

List *Arena::deep_copy(const List *l) {
    List *c = list();
    c->items.reserve(l->items.size());
    for (const Value &v : l->items) c->items.push_back(deep_copy(v));
    return c;
}

Node *Arena::deep_copy(const Node *n) {
    Node *c = make(n->kind);
    c->has_pos = n->has_pos;
    c->lineno = n->lineno;
    c->col_offset = n->col_offset;
    for (size_t i = 0; i < n->field_count(); ++i) c->fields[i] = deep_copy(n->fields[i]);
    if (n->marks)
        for (auto &[k, v] : *n->marks) c->set_mark(k, deep_copy(v));
    return c;
}

// ---- Traversal -------------------------------------------------------------

std::vector<Node *> walk(Node *root) {
    std::vector<Node *> out;
    if (!root) return out;
    out.push_back(root);
    // The result doubles as the breadth-first queue. It grows inside the loop, so it is read by
    // index, as push_back would invalidate iterators.
    for (size_t i = 0; i < out.size(); ++i) {
        Node *n = out[i];
        for (size_t f = 0; f < n->field_count(); ++f) {
            const Value &v = n->fields[f];
            if (Node *c = as_node(v)) {
                out.push_back(c);
            } else if (List *l = as_list(v)) {
                for (const Value &e : l->items)
                    if (Node *c2 = as_node(e)) out.push_back(c2);
            }
        }
    }
    return out;
}

bool Transformer::visit_value(Value &v) {
    Node *n = as_node(v);
    if (!n) return true;
    Value r = visit(n);
    // A dropped value is left untouched here, and the caller decides what takes its place. A List*
    // result is stored in the field as it is, without splicing.
    if (is_absent(r) || is_null(r) || (std::holds_alternative<Node *>(r) && !as_node(r))) return false;
    v = std::move(r);
    return true;
}

void Transformer::visit_list(List *l) {
    // Most visits give every element back unchanged: the list is rebuilt only
    // from the first element whose result differs.
    std::vector<Value> &items = l->items;
    size_t i = 0;
    for (; i < items.size(); ++i) {
        Node *n = as_node(items[i]);
        if (!n) continue;
        Value r = visit(n);
        // Identity is what counts: a node changed in place but returned as itself needs no
        // rebuild.
        if (as_node(r) == n) continue;
        std::vector<Value> rebuilt;
        rebuilt.reserve(items.size());
        // The elements before i were already visited and kept, so they are moved over without a
        // second visit. With [a, b, c] and b giving the list [x, y], a is moved, x and y are
        // added, then c is visited, giving [a, x, y, c].
        rebuilt.insert(rebuilt.end(), std::make_move_iterator(items.begin()),
                       std::make_move_iterator(items.begin() + std::ptrdiff_t(i)));
        auto add = [&](Value &res) {
            if (Node *rn = as_node(res)) {
                rebuilt.push_back(rn);
            } else if (List *rl = as_list(res)) {
                // Spliced elements are not visited again, so a pass must finish them before
                // returning them.
                for (Value &x : rl->items) rebuilt.push_back(x);
            }
            // anything else drops the element
        };
        add(r);
        for (++i; i < items.size(); ++i) {
            Value &e = items[i];
            Node *m = as_node(e);
            if (!m) {
                // Strings, nulls and other values that are not nodes keep their place.
                rebuilt.push_back(std::move(e));
                continue;
            }
            Value res = visit(m);
            add(res);
        }
        items = std::move(rebuilt);
        return;
    }
}

Value Transformer::generic_visit(Node *n) {
    size_t count = n->field_count();
    for (size_t f = 0; f < count; ++f) {
        Value &v = n->fields[f];
        if (List *l = as_list(v)) {
            visit_list(l);
        } else if (as_node(v)) {
            // A dropped field becomes absent rather than null, so a dump leaves it out.
            if (!visit_value(v)) v = std::monostate{};
        }
    }
    return n;
}

// ---- Dump ------------------------------------------------------------------

std::string repr_string(std::string_view s) {
    bool has_single = s.find('\'') != std::string_view::npos;
    bool has_double = s.find('"') != std::string_view::npos;
    // Text with both kinds of quote gets single quotes, and only the enclosing quote is escaped
    // below.
    char q = (has_single && !has_double) ? '"' : '\'';
    std::string out(1, q);
    // Read as unsigned: where char is signed, bytes from 0x80 up would be negative and be escaped
    // as control characters.
    for (unsigned char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c == static_cast<unsigned char>(q)) {
                    out += '\\';
                    out += char(c);
                } else if (c < 0x20 || c == 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02x", c);
                    out += buf;
                } else {
                    out += char(c);
                }
        }
    }
    out += q;
    return out;
}

std::string repr_float(double d) {
    // These two cases must leave early: their text has no exponent, and std::stoi below would
    // throw on it.
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    char buf[64];
    // Without a precision, to_chars gives the fewest digits that read back to the same value.
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    // sci is like "-1.2345e+02": split digits and exponent.
    size_t e = sci.find('e');
    int exp = std::stoi(sci.substr(e + 1));
    std::string mant = sci.substr(0, e);
    bool neg = mant[0] == '-';
    if (neg) mant.erase(0, 1);
    std::string digits;
    for (char c : mant)
        if (c != '.') digits += c;
    std::string out;
    // With digits "15", exponent -5 gives 1.5e-05, while exponent -4 falls to the next branch and
    // gives 0.00015.
    if (exp < -4 || exp >= 16) {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        char eb[16];
        std::snprintf(eb, sizeof eb, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
        out += eb;
    } else if (exp < 0) {
        out = "0." + std::string(size_t(-exp - 1), '0') + digits;
    } else {
        // The integer part needs exp + 1 digits. For 100.0 the digits are "1" and exp is 2, so two
        // zeros and ".0" are added; for 123.45 they are "12345", split after the third.
        if (digits.size() <= size_t(exp) + 1) {
            out = digits + std::string(size_t(exp) + 1 - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, size_t(exp) + 1) + "." + digits.substr(size_t(exp) + 1);
        }
    }
    return neg ? "-" + out : out;
}

namespace {

// Declared ahead because nodes and values print each other recursively.
void dump_value(std::string &out, const Value &v, bool attrs);

void dump_node(std::string &out, const Node *n, bool attrs) {
    const KindInfo &ki = n->kind_info();
    out += ki.name;
    out += '(';
    bool first = true;
    for (size_t i = 0; i < ki.fields.size(); ++i) {
        // Skipped fields are why the separator depends on first and not on i.
        if (is_absent(n->fields[i])) continue;
        if (!first) out += ", ";
        first = false;
        out += ki.fields[i].name;
        out += '=';
        dump_value(out, n->fields[i], attrs);
    }
    // This depends on the kind, not on has_pos, so a position that was never set prints as zeros.
    if (attrs && ki.has_position) {
        if (!first) out += ", ";
        out += "lineno=" + std::to_string(n->lineno) + ", col_offset=" + std::to_string(n->col_offset);
    }
    out += ')';
}

void dump_value(std::string &out, const Value &v, bool attrs) {
    std::visit(
        [&](const auto &x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                // Reached only for a list element or the value given to dump, since dump_node
                // skips absent fields.
                out += "<absent>";
            } else if constexpr (std::is_same_v<T, Null>) {
                out += "None";
            } else if constexpr (std::is_same_v<T, Node *>) {
                dump_node(out, x, attrs);
            } else if constexpr (std::is_same_v<T, List *>) {
                out += '[';
                for (size_t i = 0; i < x->items.size(); ++i) {
                    if (i) out += ", ";
                    dump_value(out, x->items[i], attrs);
                }
                out += ']';
            } else if constexpr (std::is_same_v<T, std::string>) {
                out += repr_string(x);
            } else if constexpr (std::is_same_v<T, Int>) {
                out += std::to_string(x.v);
            } else if constexpr (std::is_same_v<T, BigInt>) {
                out += x.digits;
            } else if constexpr (std::is_same_v<T, Float>) {
                out += repr_float(x.v);
            } else if constexpr (std::is_same_v<T, Complex>) {
                // The signbit test tells 0.0 from -0.0, which compare equal. Only a positive zero
                // real part is left out, so an imaginary part of 2.0 prints as 2j.
                if (x.real == 0.0 && !std::signbit(x.real)) {
                    std::string im = repr_float(x.imag);
                    if (im.size() > 2 && im.compare(im.size() - 2, 2, ".0") == 0) im.resize(im.size() - 2);
                    out += im + "j";
                } else {
                    out += "(" + repr_float(x.real) + (x.imag < 0 ? "" : "+") + repr_float(x.imag) + "j)";
                }
            } else if constexpr (std::is_same_v<T, Bool>) {
                out += x.v ? "True" : "False";
            } else if constexpr (std::is_same_v<T, Bytes>) {
                out += "b" + repr_string(x.data);
            } else if constexpr (std::is_same_v<T, EllipsisValue>) {
                out += "Ellipsis";
            }
        },
        v);
}

}  // namespace

std::string dump(const Value &v, bool include_attributes) {
    std::string out;
    dump_value(out, v, include_attributes);
    return out;
}

}  // namespace orvel::ast
