/*
 * Tests the file helpers against a scratch folder. It covers detecting encodings from leading
 * bytes and reading text in each encoding as UTF-8. It checks that folders and broken UTF-16 are
 * refused, that line splitting and writing work, and that whole-file replacement, XML saving and
 * folder removal, counting and clearing behave as expected. Each test writes its own input files
 * first and checks results by reading the folder back, so no test depends on another's files.
 * Reads take the encoding that gf_detectEncoding returned, as ReadTextFileInEveryEncoding shows.
 */
#include "core/files.h"

#include <gtest/gtest.h>

#include <sstream>

#include <pugixml.hpp>

#include "core/log.h"
#include "core/ui_port.h"
#include "support/temp_folder.h"

using clv::TextEncoding;
using clv::test::TempFolder;
using clv::test::temporariesBeside;

namespace {
// Builds a string from int values so tests can write bytes above 0x7F and embedded zeros; each int
// is narrowed to char, so only 0 to 255 give the intended byte.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}
}  // namespace

// The cases show that detection goes by a byte-order mark alone: a mark with nothing after it
// still counts, while unmarked text, a single byte and an empty file all give None.
TEST(Files, DetectEncoding) {
    TempFolder dir;
    struct Case {
        std::string name, content;
        TextEncoding encoding;
    };
    const Case cases[] = {
        {"le.txt", bytes({0xFF, 0xFE, 'a', 0}), TextEncoding::Utf16Le},
        {"bom-only.txt", bytes({0xFF, 0xFE}), TextEncoding::Utf16Le},
        {"be.txt", bytes({0xFE, 0xFF, 0, 'a'}), TextEncoding::Utf16Be},
        {"utf8.txt", bytes({0xEF, 0xBB, 0xBF, 'a'}), TextEncoding::Utf8},
        {"plain.txt", "abc", TextEncoding::None},
        {"short.txt", "a", TextEncoding::None},
        {"empty.txt", "", TextEncoding::None},
    };
    // Each case writes to its own file name, so no case reads content left by another.
    for (const auto& c : cases) {
        auto path = dir.write(c.name, c.content);
        EXPECT_EQ(gf_detectEncoding(path), c.encoding) << c.name;
    }
    // A missing file is told apart from unmarked text: CannotOpen, not None.
    EXPECT_EQ(gf_detectEncoding(dir / "missing.txt"), TextEncoding::CannotOpen);
}

TEST(Files, ReadTextFileInEveryEncoding) {
    TempFolder dir;
    // The UTF-8 form every encoding must come back as; the non-ASCII letter and the CRLF must both
    // survive unchanged.
    const std::string expected = "title=Zürich\r\nline 2";
    std::u16string wide = u"title=Zürich\r\nline 2";
    std::string le = bytes({0xFF, 0xFE});
    std::string be = bytes({0xFE, 0xFF});
    // Builds both UTF-16 files by hand from one text: each char16_t unit splits into a low and a
    // high byte, written low first for le and high first for be. For example, U+00FC gives FC 00
    // in le and 00 FC in be.
    for (char16_t c : wide) {
        le += static_cast<char>(c & 0xFF);
        le += static_cast<char>(c >> 8);
        be += static_cast<char>(c >> 8);
        be += static_cast<char>(c & 0xFF);
    }
    struct Case {
        std::string name, content;
    };
    const Case cases[] = {
        {"le.cfg", le}, {"be.cfg", be}, {"bom.cfg", bytes({0xEF, 0xBB, 0xBF}) + expected}, {"plain.cfg", expected}};
    for (const auto& c : cases) {
        auto path = dir.write(c.name, c.content);
        // The output starts non-empty, so the check proves that the read replaces the text rather
        // than appending to it.
        std::string text = "stale";
        ASSERT_TRUE(gf_readTextFile(gf_detectEncoding(path), path, text)) << c.name;
        EXPECT_EQ(text, expected) << c.name;
    }
    std::string text = "stale";
    // A file that cannot be opened makes the read fail even with no encoding to convert.
    EXPECT_FALSE(gf_readTextFile(TextEncoding::None, dir / "missing.cfg", text));
}

TEST(Files, InvalidUtf16IsReportedNotReadAsSuccess) {
    TempFolder dir;
    // Cleared first so that statusLines holds only what this read reports.
    gf_nullUiPort().clear();
    auto path = dir.write("bad.cfg", bytes({0xFF, 0xFE, 0x00, 0xD8, 'a', 0}));  // lone high surrogate
    std::string text;
    // A failed conversion returns false, leaves the output empty and reports one status line, so a
    // broken file is never passed on as text.
    EXPECT_FALSE(gf_readTextFile(TextEncoding::Utf16Le, path, text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(gf_nullUiPort().statusLines(),
              (std::vector<std::string>{"conversion from error from utf16 to utf8, code: 1113"}));
}

TEST(Files, TextFileRead) {
    TempFolder dir;
    // read returns the content when there is some; an empty file and a missing one both give
    // nullopt, so callers cannot tell those two apart through read.
    clv::TextFile present{dir.write("link.txt", "archive/stock/EDDM.xml"), {}};
    EXPECT_EQ(present.read(), std::optional<std::string>("archive/stock/EDDM.xml"));
    clv::TextFile empty{dir.write("empty.txt", ""), {}};
    EXPECT_EQ(empty.read(), std::nullopt);
    clv::TextFile missing{dir / "missing.txt", {}};
    EXPECT_EQ(missing.read(), std::nullopt);
}

// A folder where a file is expected (a path typed into a setting, a folder named
// like a file) is refused as unreadable, not read with the size a folder tells.
TEST(Files, AFolderIsNoFileToRead) {
    TempFolder dir;
    const auto folder = dir / "EDDM.xml";
    std::filesystem::create_directory(folder);
    clv::TextFile file{folder, {}};
    EXPECT_EQ(file.read(), std::nullopt);
    // The text starts as "old" to show that a failed read still empties it.
    std::string text = "old", failure;
    EXPECT_FALSE(gf_readTextFile(TextEncoding::None, folder, text, failure));
    EXPECT_EQ(failure, "cannot be opened: Is a directory");
    EXPECT_EQ(text, "");
    // missing starts true, so the check proves the call clears it: something stands at the path,
    // it just cannot be read.
    bool missing = true;
    EXPECT_FALSE(gf_readDetectedTextFile(folder, text, failure, missing));
    EXPECT_FALSE(missing);
    EXPECT_EQ(failure, "cannot be opened: Is a directory");
}

TEST(Files, ReadLinesStripsOneCarriageReturn) {
    // Traced: "a\r\n" gives "a", "b\n" gives "b", "\r\n" gives "", and "c\r\r\n" gives "c\r",
    // since only one trailing CR is removed per line; lines are appended after the existing
    // "kept".
    std::istringstream in("a\r\nb\n\r\nc\r\r\n");
    std::vector<std::string> lines{"kept"};
    gf_readLines(in, lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"kept", "a", "b", "", "c\r"}));
}

TEST(Files, WriteTextAndLines) {
    TempFolder dir;
    // The flag adds a newline: false writes "x" as given and true writes "y\n"; the second call
    // replaces the whole file.
    EXPECT_TRUE(gf_writeTextFile("x", dir / "a.txt", false));
    EXPECT_EQ(dir.read("a.txt"), "x");
    EXPECT_TRUE(gf_writeTextFile("y", dir / "a.txt", true));
    EXPECT_EQ(dir.read("a.txt"), "y\n");
    // Returns an empty string on success and a message otherwise; every line, the empty one
    // included, is ended with "\n".
    EXPECT_EQ(gf_replaceLines({"1", "", "3"}, dir / "b.txt"), "");
    EXPECT_EQ(dir.read("b.txt"), "1\n\n3\n");
    // A missing parent folder makes both writers fail; neither one creates folders.
    EXPECT_FALSE(gf_writeTextFile("z", dir / "no" / "such" / "folder.txt", false));
    EXPECT_NE(gf_replaceLines({"z"}, dir / "no" / "such" / "folder.txt"), "");
}

// A writer replacing a file while another is half-way through it: each has a
// temporary of its own, the file shows the old text until a whole new one
// replaces it, and the last to finish wins with its whole text.
TEST(Files, ReplacementsOfOneFileNeverMeet) {
    TempFolder dir;
    const auto target = dir / "CODE.xml";
    dir.write("CODE.xml", "old entry\n");
    std::string seenInside;
    // The outer replacement writes into a temporary of its own. While it is half written, the
    // target still shows the old text. The inner replacement completes inside the callback and is
    // visible at once, and the outer one, finishing last, replaces it whole.
    const std::string outer = gf_replaceFile(target, [&](std::ostream& out) {
        out << "first half of the outer entry, ";
        // Flushed so the half line is really in the outer temporary; the target still must not
        // show it.
        out.flush();
        seenInside = dir.read("CODE.xml");
        EXPECT_EQ(gf_replaceTextFile("inner entry", target, true), "");
        EXPECT_EQ(dir.read("CODE.xml"), "inner entry\n");
        out << "second half\n";
    });
    EXPECT_EQ(outer, "");
    EXPECT_EQ(seenInside, "old entry\n");
    EXPECT_EQ(dir.read("CODE.xml"), "first half of the outer entry, second half\n");
    EXPECT_TRUE(temporariesBeside(target).empty());
}

TEST(Files, SaveXmlReplacesWholeFileAndLeavesNoTemporary) {
    TempFolder dir;
    // The old content is longer than the new, so a leftover tail would show if the save did not
    // replace the file whole.
    dir.write("p.xml", "old content that is longer than the new one ..............................");
    pugi::xml_document doc;
    doc.append_child("parameters").append_child("parameter").append_attribute("name") = "LOG";
    EXPECT_TRUE(gf_saveXml(doc, dir / "p.xml"));
    pugi::xml_document back;
    ASSERT_TRUE(back.load_file((dir / "p.xml").c_str()));
    EXPECT_STREQ(back.child("parameters").child("parameter").attribute("name").value(), "LOG");
    // rfind at 0 returning 0 means the file starts with the declaration.
    EXPECT_EQ(dir.read("p.xml").rfind("<?xml", 0), 0u) << "with the XML declaration";
    EXPECT_TRUE(temporariesBeside(dir / "p.xml").empty());
    EXPECT_FALSE(gf_saveXml(doc, dir / "missing-folder" / "p.xml"));
}

TEST(Files, RemoveCountAndClear) {
    TempFolder dir;
    // Removing a file that does not exist counts as success.
    EXPECT_TRUE(gf_removeFile(dir / "never.txt"));
    dir.write("f.txt", "x");
    EXPECT_TRUE(gf_removeFile(dir / "f.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "f.txt"));

    EXPECT_EQ(gf_countFolderEntries(dir / "none"), 0);
    dir.write("tree/one/x.txt", "x");
    dir.write("tree/two/y.txt", "y");
    dir.write("tree/file.txt", "z");
    // The tree holds two folders and one file, and only the folders are counted.
    EXPECT_EQ(gf_countFolderEntries(dir / "tree"), 2) << "sub-folders only";

    // A missing folder is left alone; the call must not throw.
    gf_clearFolder(dir / "none");  // nothing happens
    gf_clearFolder(dir / "tree");
    EXPECT_TRUE(std::filesystem::exists(dir / "tree"));
    // Clearing removes everything inside but keeps the folder itself.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tree"));
}
