#include "menu/text_document.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Drops the continued flag of each line, so a comparison with this result cannot tell a soft break
// from a line end of the file; doc_file_text shows that difference.
std::vector<std::string> texts(const TextDocument& doc) {
    std::vector<std::string> out;
    for (const DocLine& line : doc.lines) out.push_back(line.text);
    return out;
}

TextDocument loaded(const std::string& bytes) {
    TextDocument doc;
    doc_load_text(doc, "test.txt", bytes);
    return doc;
}

// Words of `n` characters separated by single blanks, `total` characters in all.
std::string words(size_t total, size_t n = 4) {
    // With n = 4 the blanks fall at indexes 4, 9, 14 and so on. words(100) therefore has blanks at
    // 64 and 69 and ends with one at 99, while words(66) ends with a single letter after the blank
    // at 64.
    std::string s;
    while (s.size() < total) s += (s.size() % (n + 1) == n) ? ' ' : static_cast<char>('a' + s.size() % 26);
    return s;
}

TEST(TextDocument, LoadsWrapsAndWritesBackWhatItRead) {
    std::string hundred = words(100);
    std::string long_word(150, 'w');
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> lines;
        std::string saved;  // what saving writes without an edit
    };
    std::vector<Case> cases = {
        {"a 100-character line of words: broken at the last blank at or before column 66", hundred + "\r\n",
         {hundred.substr(0, 64), hundred.substr(65)}, hundred + "\r\n"},
        {"a word longer than a line is broken at column 66 and joined without a blank", long_word + "\n",
         {long_word.substr(0, 66), long_word.substr(66, 66), long_word.substr(132)}, long_word + "\r\n"},
        {"a run of blanks at the break becomes one blank", std::string(66, 'x') + "   yz\n",
         {std::string(66, 'x'), "yz"}, std::string(66, 'x') + " yz\r\n"},
        {"LF, CR LF and a lone CR all end lines", "one\ntwo\r\nthree\rfour", {"one", "two", "three", "four"},
         "one\r\ntwo\r\nthree\r\nfour\r\n"},
        {"control characters become blanks, tabs and high bytes stay", std::string("a\0b\tc\x01\xc3\xa9\xff", 9),
         {std::string("a b\tc \xc3\xa9\xff")}, std::string("a b\tc \xc3\xa9\xff\r\n")},
        // An empty last line is written as it was read: one more CR LF would add an empty line to
        // the file at every save.
        {"empty lines stay, the last one too, and are written as they came", "a\r\n\r\n", {"a", ""}, "a\r\n\r\n"},
        {"an empty file is one empty line (saving it removes the file)", "", {""}, "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextDocument doc = loaded(c.file);
        EXPECT_EQ(texts(doc), c.lines);
        EXPECT_EQ(doc_file_text(doc), c.saved);
        EXPECT_EQ(texts(loaded(c.saved)), c.lines) << "what is saved reads back as the same document";
        EXPECT_FALSE(doc.modified);
        EXPECT_EQ(doc.limit, DocLimit::NONE);
    }
}

TEST(TextDocument, FilesBeyondTheLimitsAreReadOnlyAndNeverWrittenBack) {
    TempDir dir;
    std::string many;
    // Ten lines over the limit, so the test does not depend on the exact boundary; the test of the
    // line limit further down covers a document of exactly DOC_MAX_LINES.
    for (int i = 0; i < DOC_MAX_LINES + 10; ++i) many += "l\n";
    struct Case {
        const char* what;
        std::string file;
        DocLimit limit;
    };
    std::vector<Case> cases = {
        {"more lines than the editor holds", many, DocLimit::TOO_MANY_LINES},
        {"a line longer than the editor holds", std::string(DOC_MAX_LINE + 1, 'q') + "\n", DocLimit::LINE_TOO_LONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("big.txt", c.file);
        TextDocument doc;
        EXPECT_EQ(doc_load_file(doc, dir.file("big.txt")), DocRead::TOO_BIG);
        EXPECT_EQ(doc.limit, c.limit);
        // What was read before the limit is still held for viewing, but the document must not grow
        // past its maximum.
        EXPECT_LE(doc.lines.size(), static_cast<size_t>(DOC_MAX_LINES));
        doc_insert_char(doc, 'z');
        doc_backspace(doc);
        doc_new_line(doc);
        EXPECT_FALSE(doc.modified);
        // Sets the flag by hand because the refused edits left it false. Without this, doc_save
        // could leave the file alone merely because nothing had changed; now the refusal must come
        // from the limit.
        doc.modified = true;
        EXPECT_EQ(doc_save(doc), DocSave::READ_ONLY);
        EXPECT_EQ(dir.read("big.txt"), c.file);
    }
}

TEST(TextDocument, SavingWritesRemovesAndKeepsTheOldFileOnFailure) {
    TempDir dir;
    TextDocument doc;
    EXPECT_EQ(doc_load_file(doc, dir.file("GAME.txt")), DocRead::NEW_FILE);
    for (char c : std::string("hi")) doc_insert_char(doc, c);
    EXPECT_TRUE(doc.modified);
    EXPECT_EQ(doc_save(doc), DocSave::WRITTEN);
    EXPECT_EQ(dir.read("GAME.txt"), "hi\r\n");
    EXPECT_FALSE(doc.modified);

    // All text deleted: the file goes.
    doc_backspace(doc);
    // Saving left the cursor behind "hi", so two backspaces empty the document. An empty document
    // is saved by deleting its file, not by writing an empty one.
    doc_backspace(doc);
    EXPECT_EQ(doc_save(doc), DocSave::REMOVED);
    EXPECT_FALSE(dir.exists("GAME.txt"));

    // A folder that does not exist: nothing written, the change is still to be saved.
    TextDocument lost;
    doc_clear(lost, dir.file("missing/GAME.txt"));
    doc_insert_char(lost, 'x');
    EXPECT_EQ(doc_save(lost), DocSave::FAILED);
    EXPECT_TRUE(lost.modified);
}

TEST(TextDocument, SpecialFilesOpenAsNewDocumentsWithoutWaiting) {
    TempDir dir;
    // Opening a FIFO for reading normally blocks until a writer appears. Nobody writes to this
    // one, so a loader that simply opened it would hang the test.
    ASSERT_EQ(mkfifo(dir.file("fifo.txt").c_str(), 0600), 0);
    TextDocument doc;
    EXPECT_EQ(doc_load_file(doc, dir.file("fifo.txt")), DocRead::NEW_FILE);
    EXPECT_EQ(texts(doc), std::vector<std::string>{""});
}

TEST(TextDocument, EditsAtLineEdges) {
    TextDocument doc = loaded("abc\ndef\n");
    // X at the start of the first line does nothing.
    doc_backspace(doc);
    EXPECT_EQ(texts(doc), (std::vector<std::string>{"abc", "def"}));
    EXPECT_FALSE(doc.modified);
    // B at the end of a line inserts an empty line below and moves there.
    doc_line_end(doc);
    doc_new_line(doc);
    EXPECT_EQ(texts(doc), (std::vector<std::string>{"abc", "", "def"}));
    EXPECT_EQ(doc.cursor_line, 1);
    EXPECT_EQ(doc.cursor_column, 0);
    // Backspace at a line's start joins it to the previous line.
    doc_backspace(doc);
    EXPECT_EQ(texts(doc), (std::vector<std::string>{"abc", "def"}));
    // The cursor lands at the seam, column 3, the old length of "abc". The delete that follows
    // relies on this, as it acts at the end of that line.
    EXPECT_EQ(doc.cursor_column, 3);
    // Delete at a line's end joins the next line to it.
    doc_delete(doc);
    EXPECT_EQ(texts(doc), (std::vector<std::string>{"abcdef"}));
    // Typing past the end of the last line pads it with blanks.
    doc_line_end(doc);
    doc_cursor_right(doc);
    doc_cursor_right(doc);
    // "abcdef" ends at column 6 and there is no next line to go to, so two moves right reach
    // column 8. Columns 6 and 7 must be filled with blanks before the character can stand at 8.
    doc_insert_char(doc, '!');
    EXPECT_EQ(texts(doc), (std::vector<std::string>{"abcdef  !"}));
    EXPECT_TRUE(doc.modified);
}

TEST(TextDocument, TypingRewrapsTheParagraphAndKeepsTheCursorOnItsCharacter) {
    TextDocument doc = loaded(words(66) + "\n");
    ASSERT_EQ(doc.lines.size(), 1u);
    doc_line_end(doc);
    for (char c : std::string(" tail")) doc_insert_char(doc, c);
    ASSERT_EQ(doc.lines.size(), 2u);
    // The flag sits on the line before the soft break and says that the next line belongs to the
    // same paragraph.
    EXPECT_TRUE(doc.lines[0].continued);
    // Looks only at the last four characters, so the check holds wherever the paragraph was
    // broken.
    EXPECT_EQ(doc.lines[1].text.substr(doc.lines[1].text.size() - 4), "tail");
    EXPECT_EQ(doc.cursor_line, 1);
    EXPECT_EQ(doc.cursor_column, static_cast<int>(doc.lines[1].text.size()));
    // The soft break is undone on saving.
    EXPECT_EQ(doc_file_text(doc), words(66) + " tail\r\n");
}

TEST(TextDocument, CursorMovesByCharacterWordLineAndDocument) {
    TextDocument doc = loaded("one two  three\nab\nlast line\n");
    doc_word_right(doc);
    // In "one two  three" the words start at 0, 4 and 9, so a word move skips both blanks before
    // "three". The line is 14 characters long.
    EXPECT_EQ(doc.cursor_column, 4);
    doc_word_right(doc);
    EXPECT_EQ(doc.cursor_column, 9);
    doc_word_left(doc);
    EXPECT_EQ(doc.cursor_column, 4);
    doc_line_end(doc);
    EXPECT_EQ(doc.cursor_column, 14);
    // Down keeps the remembered column, cut to a shorter line.
    doc_cursor_down(doc, 1);
    EXPECT_EQ(doc.cursor_column, 2);
    doc_cursor_down(doc, 1);
    // The remembered column is still 14, from the first line, and is cut to the 9 characters of
    // "last line". Had the stop on "ab" replaced it, the cursor would be at 2.
    EXPECT_EQ(doc.cursor_column, 9);
    // Right at a line's end goes to the next line's start; left at a start to the previous end.
    doc_document_start(doc);
    doc_line_end(doc);
    doc_cursor_right(doc);
    EXPECT_EQ(doc.cursor_line, 1);
    EXPECT_EQ(doc.cursor_column, 0);
    doc_cursor_left(doc);
    EXPECT_EQ(doc.cursor_line, 0);
    EXPECT_EQ(doc.cursor_column, 14);
    doc_last_line_start(doc);
    EXPECT_EQ(doc.cursor_line, 2);
    EXPECT_EQ(doc.cursor_column, 0);
    doc_cursor_up(doc, DOC_VIEW_LINES);
    EXPECT_EQ(doc.cursor_line, 0);
}

TEST(TextDocument, SelectionGrowsBothWaysAndShrinksOnlyAcrossLines) {
    std::string file;
    for (int i = 0; i < 12; ++i) file += "line number " + std::to_string(i) + "\n";
    // Switched on at line 5, column 3, down to line 8 and back up to 7.
    TextDocument doc = loaded(file);
    doc_cursor_down(doc, 5);
    for (int i = 0; i < 3; ++i) doc_cursor_right(doc);
    doc_toggle_mark(doc);
    doc_cursor_down(doc, 1);
    doc_cursor_down(doc, 1);
    doc_cursor_down(doc, 1);
    doc_cursor_up(doc, 1);
    EXPECT_EQ(doc.sel_start_line, 5);
    EXPECT_EQ(doc.sel_start_column, 3);
    EXPECT_EQ(doc.sel_end_line, 7);
    EXPECT_EQ(doc.sel_end_column, doc.cursor_column);

    // Switched on at column 10, left to 7 and right to 9: still 7..10.
    doc = loaded(file);
    for (int i = 0; i < 10; ++i) doc_cursor_right(doc);
    doc_toggle_mark(doc);
    for (int i = 0; i < 3; ++i) doc_cursor_left(doc);
    doc_cursor_right(doc);
    doc_cursor_right(doc);
    EXPECT_EQ(doc.sel_start_column, 7);
    // Moving right again within the line leaves the start at 7, the leftmost column reached. Both
    // ends belong to the selection, so 7..10 covers four characters.
    EXPECT_EQ(doc.sel_end_column, 10);
    EXPECT_TRUE(doc_is_selected(doc, 0, 7));
    EXPECT_TRUE(doc_is_selected(doc, 0, 10));
    EXPECT_FALSE(doc_is_selected(doc, 0, 11));
}

TEST(TextDocument, CutAndPasteOfASelectionOverThreeLines) {
    TextDocument doc = loaded("first line\nsecond line\nthird line\nfourth\n");
    // Select from "line" of the first line down into the third.
    for (int i = 0; i < 6; ++i) doc_cursor_right(doc);
    doc_toggle_mark(doc);
    doc_cursor_down(doc, 2);
    doc_cursor_left(doc);
    doc_cut(doc);
    // Within the last line the selection does not shrink: it ends at column 6.
    EXPECT_EQ(doc.clipboard, (std::vector<std::string>{"line", "second line", "third l"}));
    EXPECT_EQ(doc_file_text(doc), "first ine\r\nfourth\r\n");
    EXPECT_EQ(doc.cursor_line, 0);
    // The cut joins "first " with "ine", what follows the selection in the third line, and the
    // cursor stays at the seam.
    EXPECT_EQ(doc.cursor_column, 6);
    EXPECT_TRUE(doc.modified);
    // Pasted at the start of the last line.
    doc_last_line_start(doc);
    doc_paste(doc);
    EXPECT_EQ(doc_file_text(doc), "first ine\r\nline\r\nsecond line\r\nthird lfourth\r\n");
    EXPECT_EQ(doc.cursor_line, 3);
    // The last clipboard line, "third l", is put before "fourth" without a break, and the cursor
    // stops after its 7 characters.
    EXPECT_EQ(doc.cursor_column, 7);
}

TEST(TextDocument, CopyLeavesTheTextAndPasteIsRefusedInMarkMode) {
    TextDocument doc = loaded("hello world\n");
    doc_toggle_mark(doc);
    // Four moves select columns 0 to 4, five characters, because the character under the cursor is
    // included.
    for (int i = 0; i < 4; ++i) doc_cursor_right(doc);
    doc_copy(doc);
    EXPECT_FALSE(doc.mark_mode);
    EXPECT_EQ(doc.clipboard, std::vector<std::string>{"hello"});
    EXPECT_FALSE(doc.modified);
    doc_toggle_mark(doc);
    doc_paste(doc);
    EXPECT_EQ(texts(doc), std::vector<std::string>{"hello world"});
    doc_toggle_mark(doc);
    doc_line_end(doc);
    doc_paste(doc);
    EXPECT_EQ(texts(doc), std::vector<std::string>{"hello worldhello"});
}

TEST(TextDocument, NewLinesAreRefusedAtTheLineLimit) {
    std::string file;
    for (int i = 0; i < DOC_MAX_LINES; ++i) file += "x\n";
    TextDocument doc = loaded(file);
    // Exactly DOC_MAX_LINES lines still load as an editable document, so the refusal below comes
    // from doc_new_line and not from a read-only state.
    ASSERT_EQ(doc.limit, DocLimit::NONE);
    ASSERT_EQ(doc.lines.size(), static_cast<size_t>(DOC_MAX_LINES));
    doc_new_line(doc);
    EXPECT_EQ(doc.lines.size(), static_cast<size_t>(DOC_MAX_LINES));
}

TEST(TextDocument, TheWindowFollowsTheCursor) {
    std::string file;
    for (int i = 0; i < 60; ++i) file += "row\n";
    TextDocument doc = loaded(file);
    doc_cursor_down(doc, 30);
    doc_keep_cursor_visible(doc);
    // Scrolls only as far as needed: the cursor ends on the bottom row going down, and on the top
    // row when it moves above the window.
    EXPECT_EQ(doc.first_line, 30 - (DOC_VIEW_LINES - 1));
    doc_cursor_up(doc, 25);
    doc_keep_cursor_visible(doc);
    EXPECT_EQ(doc.first_line, 5);
    // Set directly, since "row" is too short to reach column 100 by moving. The window follows the
    // cursor's column, not the length of the line.
    doc.cursor_column = 100;
    doc_keep_cursor_visible(doc);
    EXPECT_EQ(doc.first_column, 100 - (DOC_WRAP_COLUMNS - 1));
    doc.cursor_column = 30;
    doc_keep_cursor_visible(doc);
    // Going back left does not put the cursor at the window's edge as going up does: the window
    // starts at 8, leaving 22 columns in view before column 30.
    EXPECT_EQ(doc.first_column, 8);
}

}  // namespace
