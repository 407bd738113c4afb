// The document printer: layout, escaping, shared elements, refused
// characters, and chains far deeper than any recursion could follow.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <string>

#include "codegen/blockly_xml.h"
#include "frontend/error.h"

namespace {

using orvel::codegen::blockly::Document;
using orvel::codegen::blockly::Handle;
using orvel::codegen::blockly::write;

TEST(BlocklyXml, Layout) {
    Document doc;
    Handle root = doc.make("xml");
    doc.set(root, "xmlns", "http://www.w3.org/1999/xhtml");
    Handle block = doc.append(root, "block");
    // Set out of order: written in name order.
    doc.set(block, "type", "number");
    doc.set(block, "id", "abc");
    doc.set(block, "type", "text");  // replaces the value
    Handle field = doc.append(block, "field");
    doc.set(field, "name", "TEXT");
    doc.set_text(field, "hi there");
    Handle empty = doc.append(block, "field");
    doc.set(empty, "name", "EMPTY");
    doc.append(block, "next");
    EXPECT_EQ(write(doc, root),
              "<?xml version=\"1.0\" ?>\n"
              "<xml xmlns=\"http://www.w3.org/1999/xhtml\">\n"
              "  <block id=\"abc\" type=\"text\">\n"
              "    <field name=\"TEXT\">hi there</field>\n"
              "    <field name=\"EMPTY\"/>\n"
              "    <next/>\n"
              "  </block>\n"
              "</xml>\n");

    Document bare;
    EXPECT_EQ(write(bare, bare.make("xml")), "<?xml version=\"1.0\" ?>\n<xml/>\n");
}

TEST(BlocklyXml, EscapesTextsAndAttributes) {
    Document doc;
    Handle e = doc.make("field");
    doc.set(e, "name", "a&b<c>\"d'");
    doc.set_text(e, "x & y < z > \"q\" 'r' \xc3\xa9\xe2\x82\xac line\r\nend\rtab\t");
    EXPECT_EQ(write(doc, e),
              "<?xml version=\"1.0\" ?>\n"
              "<field name=\"a&amp;b&lt;c&gt;&quot;d'\">x &amp; y &lt; z &gt; &quot;q&quot; 'r' \xc3\xa9\xe2\x82\xac line\n"
              "\nend\ntab\t</field>\n");
}

TEST(BlocklyXml, RefusesCharactersXmlDoesNotAllow) {
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"a\x01" "b", "ExpatError: not well-formed (invalid token): character U+0001"},
        {"\x1f", "ExpatError: not well-formed (invalid token): character U+001F"},
        {"\xef\xbf\xbe", "ExpatError: not well-formed (invalid token): character U+FFFE"},
        {"\xff", "ExpatError: not well-formed (invalid token): byte 0xff that is not UTF-8"},
        {"\xc3", "ExpatError: not well-formed (invalid token): byte 0xc3 that is not UTF-8"},
        {"\xed\xa0\x80", "ExpatError: not well-formed (invalid token): character U+D800"},
    };
    for (const Case &c : cases) {
        Document doc;
        Handle root = doc.make("xml");
        doc.set_text(doc.append(root, "field"), c.text);
        try {
            write(doc, root);
            ADD_FAILURE() << "no error for " << c.error;
        } catch (const orvel::Error &e) {
            EXPECT_EQ(e.type_name() + ": " + e.text(), c.error);
        }
    }
}

// An element may be the child of several elements: it is written wherever
// it is reachable, and a parent that is never attached is not written.
TEST(BlocklyXml, SharedElementsAreWrittenWhereReachable) {
    Document doc;
    Handle root = doc.make("xml");
    Handle shared = doc.make("leaf");
    Handle a = doc.append(root, "a");
    doc.adopt(a, shared);
    Handle detached = doc.make("detached");
    doc.adopt(detached, shared);
    doc.adopt(root, shared);
    EXPECT_EQ(write(doc, root),
              "<?xml version=\"1.0\" ?>\n<xml>\n  <a>\n    <leaf/>\n  </a>\n  <leaf/>\n</xml>\n");
}

// A chain of statements nests one level per statement. The printer runs
// here on a thread with a 64 KiB stack, which a walk that recursed once per
// level would overflow long before the deepest element.
TEST(BlocklyXml, DeepChainsNeedNoRecursion) {
    struct Job {
        Document doc;
        Handle root;
        std::string out;
    } job;
    job.root = job.doc.make("xml");
    const int depth = 3000;
    Handle at = job.root;
    for (int i = 0; i < depth; ++i) at = job.doc.append(at, "next");

    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
    pthread_t thread;
    auto run = [](void *p) -> void * {
        auto *j = static_cast<Job *>(p);
        j->out = write(j->doc, j->root);
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);

    // Indentation stops growing at level 64 (128 spaces).
    std::string deepest = "\n" + std::string(128, ' ') + "<next/>\n";
    EXPECT_NE(job.out.find(deepest), std::string::npos);
    EXPECT_TRUE(job.out.ends_with("  </next>\n</xml>\n"));
}

// Two spaces per level down to level 64; below it every element is
// indented as level 64 is, so a chain's document grows linearly.
TEST(BlocklyXml, IndentationStopsGrowingAtLevel64) {
    Document doc;
    Handle root = doc.make("xml");
    Handle at = root;
    for (int level = 1; level <= 67; ++level) at = doc.append(at, "next");
    doc.set_text(doc.append(at, "field"), "x");
    std::string out = write(doc, root);

    std::string want = "<?xml version=\"1.0\" ?>\n<xml>\n";
    for (int level = 1; level <= 67; ++level) want += std::string(2 * std::min(level, 64), ' ') + "<next>\n";
    want += std::string(128, ' ') + "<field>x</field>\n";
    for (int level = 67; level >= 1; --level) want += std::string(2 * std::min(level, 64), ' ') + "</next>\n";
    want += "</xml>\n";
    EXPECT_EQ(out, want);
}

}  // namespace
