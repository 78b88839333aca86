/*
 * Holds the text of an editor as a list of wrapped lines, and everything that changes it. Loading
 * cuts the bytes into paragraphs and wraps each into soft-broken lines; saving walks the same list
 * and turns the break flags back into blanks or line ends. An edit changes one line or joins
 * neighbours, calls edited(), then lets doc_rewrap() glue the paragraph together and wrap it again
 * with the cursor carried along. Cursor moves end in moved(), which also stretches the selection.
 * References into `lines` do not survive an insert or erase, so edits finish with them before
 * re-wrapping.
 */
#include "menu/text_document.h"

#include "base/result_codes.h"
#include "base/safe_file.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {


// The break characters for wrapping and for word moves. Of the control characters here, the tab is
// the one that loading lets through.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Returned as int so that it compares directly with the signed cursor columns.
int line_length(const TextDocument& doc, int line) {
    return static_cast<int>(doc.lines[line].text.size());
}

// Would give -1 for an empty list, which is why clearing and loading leave at least one line
// behind.
int last_line(const TextDocument& doc) { return static_cast<int>(doc.lines.size()) - 1; }

// After a move: the selection grows towards the cursor, and shrinks to it when the cursor comes
// back onto the line just above its end or just below its start; it never shrinks within a line.
void follow_cursor(TextDocument& doc) {
    if (!doc.mark_mode) return;
    int l = doc.cursor_line;
    int c = doc.cursor_column;
    if (l < doc.sel_start_line) {
        doc.sel_start_line = l;
        doc.sel_start_column = c;
    } else if (l > doc.sel_end_line) {
        doc.sel_end_line = l;
        doc.sel_end_column = c;
    } else {
        // On an end line the column can only widen the selection: the start takes the smaller
        // column, the end the larger.
        if (l == doc.sel_start_line) doc.sel_start_column = std::min(doc.sel_start_column, c);
        if (l == doc.sel_end_line) doc.sel_end_column = std::max(doc.sel_end_column, c);
        if (doc.sel_end_line == l + 1 && doc.sel_start_line < l) {
            doc.sel_end_line = l;
            doc.sel_end_column = c;
        } else if (l == doc.sel_start_line + 1 && l < doc.sel_end_line) {
            doc.sel_start_line = l;
            doc.sel_start_column = c;
        }
    }
}

// The column is limited before the selection follows, so the selection records the final position.
// A line of full length, 2048, would otherwise put the cursor at 2048, one past the largest column
// allowed.
void moved(TextDocument& doc) {
    doc.cursor_column = std::clamp(doc.cursor_column, 0, DOC_MAX_LINE - 1);
    follow_cursor(doc);
}

// UP and DOWN land on the remembered column, or the line's end when the line is shorter.
void clamp_to_line(TextDocument& doc) {
    // Leaves wanted_column alone, so passing over a short line does not lose the column for the
    // next longer one.
    doc.cursor_column = std::min(doc.cursor_column, line_length(doc, doc.cursor_line));
}

// Any limit hit while loading blocks both the edits and the saving, since they all ask here first.
bool editable(const TextDocument& doc) { return doc.limit == DocLimit::NONE; }

// Mark mode has to end with an edit because the selection's lines and columns describe the text
// before it.
void edited(TextDocument& doc) {
    doc.modified = true;
    doc.mark_mode = false;
}

// The wrapped lines of one paragraph's text: break at column 66 on a blank, else at the last
// blank before it, else inside the word; the blanks at a break are dropped.
std::vector<DocLine> wrap_text(const std::string& text, size_t cursor, int* cursor_line, int* cursor_column) {
    std::vector<DocLine> out;
    // `start` is the offset in `text` of the piece being built; the cursor is an offset into the
    // same text and comes out as a line and column of the pieces.
    size_t start = 0;
    *cursor_line = -1;
    // Called before the piece is pushed, so out.size() is that piece's index. The first piece that
    // matches wins; a cursor among the blanks dropped at the break lands at the piece's end.
    auto place_cursor = [&](size_t end, size_t next) {
        // The cursor belongs to this piece when it falls before the next piece's first character.
        if (*cursor_line < 0 && cursor < next) {
            *cursor_line = static_cast<int>(out.size());
            *cursor_column = static_cast<int>(std::min(cursor, end) - start);
        }
    };
    // More than 66 characters must remain, which also makes text[at] a valid index. Example: 70
    // characters with their last blank at 60 break there; the first piece is 0 to 59 and the next
    // starts at 61 with 9 characters.
    while (text.size() - start > static_cast<size_t>(DOC_WRAP_COLUMNS)) {
        size_t at = start + DOC_WRAP_COLUMNS;
        size_t brk = at;
        if (!is_blank(text[at])) {
            // Stops above `start`, so a blank in the first column is no break and no piece comes
            // out empty; each round therefore moves forward.
            for (size_t p = at - 1; p > start; --p) {
                if (is_blank(text[p])) {
                    brk = p;
                    break;
                }
            }
        }
        // When no blank is skipped, next stays equal to brk: the break fell inside a word and
        // in_word is set, so that no blank is added when the pieces are joined again.
        size_t next = brk;
        while (next < text.size() && is_blank(text[next])) ++next;
        place_cursor(brk, next);
        out.push_back({text.substr(start, brk - start), true, next == brk});
        start = next;
    }
    // The largest size_t as `next` makes the last piece take a cursor that no earlier piece
    // claimed, including one just behind the text.
    place_cursor(text.size(), static_cast<size_t>(-1));
    // The last piece is marked as a hard end; a caller that re-wraps part of a document must put
    // the real flags back.
    out.push_back({text.substr(start), false, false});
    return out;
}

// Appends the lines of one file line (already cleaned) to the document, wrapped.
void add_paragraph(TextDocument& doc, const std::string& text) {
    if (text.empty()) {
        doc.lines.push_back({std::string(), false, false});
        return;
    }
    // The cursor results are not needed here; a load puts the cursor at the start afterwards.
    int l = 0, c = 0;
    for (DocLine& line : wrap_text(text, 0, &l, &c)) {
        if (static_cast<int>(doc.lines.size()) >= DOC_MAX_LINES) {
            doc.limit = DocLimit::TOO_MANY_LINES;
            return;
        }
        doc.lines.push_back(std::move(line));
    }
}

// The clipboard is left out on purpose of this reset: text copied from one file can still be
// pasted after another is loaded into the same document.
void reset_view(TextDocument& doc) {
    doc.modified = false;
    doc.cursor_line = doc.cursor_column = doc.wanted_column = 0;
    doc.first_line = doc.first_column = 0;
    doc.mark_mode = false;
    doc.sel_start_line = doc.sel_start_column = doc.sel_end_line = doc.sel_end_column = 0;
}

// The selection's text, one clipboard line per document line.
std::vector<std::string> selected_text(const TextDocument& doc) {
    std::vector<std::string> out;
    // A soft-broken line counts as a line of its own here, so the clipboard follows the lines as
    // shown, not the paragraphs.
    for (int l = doc.sel_start_line; l <= doc.sel_end_line && l <= last_line(doc); ++l) {
        const std::string& text = doc.lines[l].text;
        size_t from = l == doc.sel_start_line ? static_cast<size_t>(doc.sel_start_column) : 0;
        // The end column is inclusive, hence the + 1: columns 2 to 4 of "abcdef" give "cde".
        // Columns beyond the text are cut back to its size, and a line with nothing selected still
        // yields an empty entry.
        size_t to = l == doc.sel_end_line ? static_cast<size_t>(doc.sel_end_column) + 1 : text.size();
        from = std::min(from, text.size());
        to = std::min(to, text.size());
        out.push_back(from < to ? text.substr(from, to - from) : std::string());
    }
    return out;
}

// Works from the selection fields alone and leaves the cursor where the selection began. The
// caller has to call edited() and re-wrap.
void delete_selection(TextDocument& doc) {
    int sl = std::min(doc.sel_start_line, last_line(doc));
    int el = std::min(doc.sel_end_line, last_line(doc));
    std::string& first = doc.lines[sl].text;
    size_t sc = std::min<size_t>(doc.sel_start_column, first.size());
    if (sl == el) {
        size_t ec = std::min<size_t>(static_cast<size_t>(doc.sel_end_column) + 1, first.size());
        if (sc < ec) first.erase(sc, ec - sc);
    } else {
        const std::string& last = doc.lines[el].text;
        size_t ec = std::min<size_t>(static_cast<size_t>(doc.sel_end_column) + 1, last.size());
        // Keeps what stands before the selection on its first line and after it on its last. It is
        // built as a new string because both sources are references into `lines`.
        std::string joined = first.substr(0, sc) + last.substr(ec);
        if (joined.size() > static_cast<size_t>(DOC_MAX_LINE)) joined.resize(DOC_MAX_LINE);
        doc.lines[sl].text = joined;
        // The joined line now ends where the last selected line ended, so it takes over that
        // line's break flags.
        doc.lines[sl].continued = doc.lines[el].continued;
        doc.lines[sl].in_word = doc.lines[el].in_word;
        doc.lines.erase(doc.lines.begin() + sl + 1, doc.lines.begin() + el + 1);
    }
    doc.cursor_line = sl;
    doc.cursor_column = static_cast<int>(sc);
}

// Joins line `line + 1` to the end of `line`, keeping at most DOC_MAX_LINE characters.
void join_with_next(TextDocument& doc, int line) {
    // No blank is put between the two. The blank of a soft break is in neither text, so joining
    // across such a break is what deletes it.
    std::string joined = doc.lines[line].text + doc.lines[line + 1].text;
    if (joined.size() > static_cast<size_t>(DOC_MAX_LINE)) joined.resize(DOC_MAX_LINE);
    doc.lines[line].text = joined;
    // The flags come from the second line, whose end is now the end of the joined one; its
    // follow-on lines stay part of the paragraph.
    doc.lines[line].continued = doc.lines[line + 1].continued;
    doc.lines[line].in_word = doc.lines[line + 1].in_word;
    doc.lines.erase(doc.lines.begin() + line + 1);
}

}  // namespace

void doc_clear(TextDocument& doc, const std::string& file_name) {
    doc.lines.assign(1, DocLine{std::string(), false, false});
    doc.file_name = file_name;
    doc.limit = DocLimit::NONE;
    reset_view(doc);
}

void doc_load_text(TextDocument& doc, const std::string& file_name, const std::string& bytes) {
    doc.lines.clear();
    doc.file_name = file_name;
    doc.limit = DocLimit::NONE;
    std::string line;
    size_t i = 0;
    const size_t n = bytes.size();
    // A line end at the very end of the bytes adds no empty line, as i then equals n. This matches
    // doc_file_text(), which ends the last line with CR LF too.
    while (i < n && doc.limit != DocLimit::TOO_MANY_LINES) {
        size_t end = i;
        while (end < n && bytes[end] != '\n' && bytes[end] != '\r') ++end;
        line.assign(bytes, i, end - i);
        // The cast to unsigned keeps characters above 127 from counting as negative, and so as
        // control characters, where char is signed.
        for (char& c : line)
            if (static_cast<unsigned char>(c) < 32 && c != '\t') c = ' ';
        // A line longer than the editor holds arrives in pieces, each a line of its own.
        if (line.size() > static_cast<size_t>(DOC_MAX_LINE)) {
            doc.limit = DocLimit::LINE_TOO_LONG;
            // The pieces are separate paragraphs, so the break between them is a hard one.
            // TOO_MANY_LINES may replace LINE_TOO_LONG on the way and ends both loops.
            for (size_t p = 0; p < line.size() && doc.limit != DocLimit::TOO_MANY_LINES; p += DOC_MAX_LINE)
                add_paragraph(doc, line.substr(p, DOC_MAX_LINE));
        } else {
            add_paragraph(doc, line);
        }
        // Steps onto the LF of a CR LF pair so that the pair ends one line and not two.
        if (end < n && bytes[end] == '\r' && end + 1 < n && bytes[end + 1] == '\n') ++end;
        i = end + 1;
    }
    // Empty input never enters the loop and would leave the list without a line.
    if (doc.lines.empty()) doc.lines.push_back({std::string(), false, false});
    reset_view(doc);
}

DocRead doc_load_file(TextDocument& doc, const std::string& path) {
    // Only a regular file is read (a FIFO or a device of that name never stops the program), and
    // no more of it than the document can hold.
    int fd;
    if (safe_file_open_read(path.c_str(), fd) != RESULT_OK) {
        doc_clear(doc, path);
        return DocRead::NEW_FILE;
    }
    std::string bytes;
    char buffer[65536];
    bool over = false;
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        // A file of exactly DOC_FILE_MAX bytes passes. With more, the buffer is filled up to the
        // limit and the rest is left unread.
        if (bytes.size() + static_cast<size_t>(got) > DOC_FILE_MAX) {
            bytes.append(buffer, DOC_FILE_MAX - bytes.size());
            over = true;
            break;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    doc_load_text(doc, path, bytes);
    // The cut-off start may parse without reaching a limit, so the document has to be made
    // read-only here; otherwise a save could replace the file with its start.
    if (over && doc.limit == DocLimit::NONE) doc.limit = DocLimit::TOO_MANY_LINES;
    return doc.limit == DocLimit::NONE ? DocRead::LOADED : DocRead::TOO_BIG;
}

std::string doc_file_text(const TextDocument& doc) {
    std::string out;
    for (const DocLine& line : doc.lines) {
        out += line.text;
        // A paragraph wrapped as "aaa" and "bbb" between words is written as "aaa bbb" and CR LF;
        // broken inside a word it would be "aaabbb".
        if (!line.continued)
            out += "\r\n";
        else if (!line.in_word)
            out += ' ';
    }
    return out;
}

// A line holding just blanks is not empty, so such a document is written and not removed.
bool doc_is_empty(const TextDocument& doc) {
    return doc.lines.empty() || (doc.lines.size() == 1 && doc.lines[0].text.empty());
}

DocSave doc_save(TextDocument& doc) {
    if (!editable(doc)) return DocSave::READ_ONLY;
    if (doc_is_empty(doc)) {
        // A failed remove still counts as success when the file is not there, for example when an
        // empty new document is saved. It is a failure if stat() still finds the file.
        if (std::remove(doc.file_name.c_str()) != 0) {
            struct stat st;
            if (stat(doc.file_name.c_str(), &st) == 0) return DocSave::FAILED;
        }
        doc.modified = false;
        return DocSave::REMOVED;
    }
    std::string text = doc_file_text(doc);
    if (!safe_file_write_all(doc.file_name.c_str(), text.data(), text.size())) return DocSave::FAILED;
    doc.modified = false;
    return DocSave::WRITTEN;
}

void doc_rewrap(TextDocument& doc, int line) {
    // Finds the whole paragraph first: back while the line before is soft-broken, forward while
    // the current one is. A line without soft breaks around it is a paragraph by itself.
    line = std::clamp(line, 0, last_line(doc));
    int first = line;
    while (first > 0 && doc.lines[first - 1].continued) --first;
    int last = line;
    while (last < last_line(doc) && doc.lines[last].continued) ++last;

    // The paragraph as one text, and where the cursor falls in it.
    std::string text;
    // The largest size_t stands for "the cursor is not in this paragraph".
    size_t cursor = static_cast<size_t>(-1);
    for (int l = first; l <= last; ++l) {
        // Puts back the blank that the earlier wrap dropped at a break between words; without it
        // the two words would run together.
        if (l > first && !doc.lines[l - 1].in_word) text += ' ';
        if (l == doc.cursor_line)
            cursor = text.size() + std::min<size_t>(doc.cursor_column, doc.lines[l].text.size());
        text += doc.lines[l].text;
    }
    bool cursor_inside = cursor != static_cast<size_t>(-1);
    // Must be found out before the lines are replaced. With 10 characters on the last line and the
    // cursor at column 15, `beyond` is 5 and is added again after the wrap.
    bool on_last_line = last == last_line(doc);
    int beyond = 0;  // on the document's last line the cursor may stand past the text
    if (cursor_inside && doc.cursor_line == last && on_last_line)
        beyond = std::max(0, doc.cursor_column - line_length(doc, last));
    // wrap_text() ends its result with a hard break, so the flags of the paragraph's last line are
    // saved here and restored on the new last piece.
    bool last_continued = doc.lines[last].continued;
    bool last_in_word = doc.lines[last].in_word;

    int cursor_line = 0, cursor_column = 0;
    std::vector<DocLine> wrapped = wrap_text(text, cursor_inside ? cursor : 0, &cursor_line, &cursor_column);
    wrapped.back().continued = last_continued;
    wrapped.back().in_word = last_in_word;
    // The change in the number of lines: a paragraph going from 2 lines to 3 gives 1, and a cursor
    // below it moves down by 1 to stay on its text.
    int delta = static_cast<int>(wrapped.size()) - (last - first + 1);
    doc.lines.erase(doc.lines.begin() + first, doc.lines.begin() + last + 1);
    doc.lines.insert(doc.lines.begin() + first, wrapped.begin(), wrapped.end());
    if (cursor_inside) {
        doc.cursor_line = first + cursor_line;
        // The cursor's line is already the new one, so the excess is added just when it is still
        // the document's last; elsewhere the cursor may not stand past the text.
        doc.cursor_column = cursor_column + (doc.cursor_line == last_line(doc) ? beyond : 0);
        doc.cursor_column = std::min(doc.cursor_column, DOC_MAX_LINE - 1);
    } else if (doc.cursor_line > last) {
        doc.cursor_line += delta;
    }
}

// Takes the column from wanted_column and does not change it, unlike the sideways moves, which set
// it anew.
void doc_cursor_up(TextDocument& doc, int count) {
    doc.cursor_line = std::max(0, doc.cursor_line - count);
    doc.cursor_column = doc.wanted_column;
    clamp_to_line(doc);
    moved(doc);
}

void doc_cursor_down(TextDocument& doc, int count) {
    doc.cursor_line = std::min(last_line(doc), doc.cursor_line + count);
    doc.cursor_column = doc.wanted_column;
    clamp_to_line(doc);
    moved(doc);
}

void doc_cursor_left(TextDocument& doc) {
    if (doc.cursor_column > 0) {
        doc.cursor_column--;
    } else if (doc.cursor_line > 0) {
        // From the first column the cursor goes behind the last character of the line above; at
        // the document's start it stays.
        doc.cursor_line--;
        doc.cursor_column = line_length(doc, doc.cursor_line);
    }
    doc.wanted_column = doc.cursor_column;
    moved(doc);
}

void doc_cursor_right(TextDocument& doc) {
    // At a line's end the cursor goes on to the next line. The last line has none, so there it
    // runs on past the text, up to column 2047.
    if (doc.cursor_line < last_line(doc) && doc.cursor_column >= line_length(doc, doc.cursor_line)) {
        doc.cursor_line++;
        doc.cursor_column = 0;
    } else if (doc.cursor_column < DOC_MAX_LINE - 1) {
        doc.cursor_column++;
    }
    doc.wanted_column = doc.cursor_column;
    moved(doc);
}

void doc_word_right(TextDocument& doc) {
    const std::string& text = doc.lines[doc.cursor_line].text;
    // Skips the rest of the word, then the blanks after it: in "ab  cd" column 0 leads to 4. It
    // stays within the line, and a cursor standing past the text comes back to its end.
    size_t c = std::min<size_t>(doc.cursor_column, text.size());
    while (c < text.size() && !is_blank(text[c])) ++c;
    while (c < text.size() && is_blank(text[c])) ++c;
    doc.cursor_column = static_cast<int>(c);
    doc.wanted_column = doc.cursor_column;
    moved(doc);
}

void doc_word_left(TextDocument& doc) {
    const std::string& text = doc.lines[doc.cursor_line].text;
    // The reverse order, blanks first and then the word: in "ab  cd" column 4 leads to 0.
    size_t c = std::min<size_t>(doc.cursor_column, text.size());
    while (c > 0 && is_blank(text[c - 1])) --c;
    while (c > 0 && !is_blank(text[c - 1])) --c;
    doc.cursor_column = static_cast<int>(c);
    doc.wanted_column = doc.cursor_column;
    moved(doc);
}

void doc_line_start(TextDocument& doc) {
    doc.cursor_column = doc.wanted_column = 0;
    moved(doc);
}

void doc_line_end(TextDocument& doc) {
    doc.cursor_column = doc.wanted_column = line_length(doc, doc.cursor_line);
    moved(doc);
}

void doc_document_start(TextDocument& doc) {
    doc.cursor_line = doc.cursor_column = doc.wanted_column = 0;
    moved(doc);
}

void doc_last_line_start(TextDocument& doc) {
    doc.cursor_line = last_line(doc);
    doc.cursor_column = doc.wanted_column = 0;
    moved(doc);
}

void doc_insert_char(TextDocument& doc, char c) {
    if (!editable(doc)) return;
    std::string& text = doc.lines[doc.cursor_line].text;
    if (text.size() >= static_cast<size_t>(DOC_MAX_LINE)) return;
    // A cursor past the text on the last line gets blanks up to it; the insert position would
    // otherwise lie outside the string.
    if (static_cast<size_t>(doc.cursor_column) > text.size()) text.resize(doc.cursor_column, ' ');
    text.insert(text.begin() + doc.cursor_column, c);
    // The cursor goes behind the new character before the re-wrap, which then carries it along. If
    // character 67 is typed on a line whose last blank is at 60, the cursor moves from offset 67
    // to column 6 of the next line.
    doc.cursor_column = std::min(doc.cursor_column + 1, DOC_MAX_LINE - 1);
    doc.wanted_column = doc.cursor_column;
    edited(doc);
    doc_rewrap(doc, doc.cursor_line);
    // Taken after the re-wrap because that may have moved the cursor to another line and column.
    doc.wanted_column = doc.cursor_column;
}

void doc_backspace(TextDocument& doc) {
    if (!editable(doc)) return;
    // Deleting a selection goes through doc_cut(), so the deleted text replaces the clipboard.
    if (doc.mark_mode) {
        doc_cut(doc);
        return;
    }
    std::string& text = doc.lines[doc.cursor_line].text;
    if (doc.cursor_column > 0) {
        // Past the end of the text there is no character to erase and just the cursor steps back.
        if (static_cast<size_t>(doc.cursor_column) <= text.size()) text.erase(doc.cursor_column - 1, 1);
        doc.cursor_column--;
    } else if (doc.cursor_line > 0) {
        int previous = doc.cursor_line - 1;
        // The length has to be read before the join: it is the column where the two texts meet.
        doc.cursor_column = line_length(doc, previous);
        join_with_next(doc, previous);
        doc.cursor_line = previous;
    } else {
        // At the document's start nothing changes, so the modified flag is left as it was.
        return;
    }
    edited(doc);
    doc_rewrap(doc, doc.cursor_line);
    doc.wanted_column = doc.cursor_column;
}

void doc_delete(TextDocument& doc) {
    if (!editable(doc)) return;
    if (doc.mark_mode) {
        doc_cut(doc);
        return;
    }
    std::string& text = doc.lines[doc.cursor_line].text;
    // The cursor keeps its place and the text behind it moves up; at a line's end that is the text
    // of the next line.
    if (static_cast<size_t>(doc.cursor_column) < text.size()) {
        text.erase(doc.cursor_column, 1);
    } else if (doc.cursor_line < last_line(doc)) {
        if (static_cast<size_t>(doc.cursor_column) > text.size()) text.resize(doc.cursor_column, ' ');
        join_with_next(doc, doc.cursor_line);
    } else {
        return;
    }
    edited(doc);
    doc_rewrap(doc, doc.cursor_line);
    doc.wanted_column = doc.cursor_column;
}

void doc_new_line(TextDocument& doc) {
    if (!editable(doc) || static_cast<int>(doc.lines.size()) >= DOC_MAX_LINES) return;
    DocLine& line = doc.lines[doc.cursor_line];
    size_t at = std::min<size_t>(doc.cursor_column, line.text.size());
    // The part behind the cursor inherits the break flags, so it stays joined to the rest of its
    // paragraph, while the upper part gets a hard end.
    DocLine rest{line.text.substr(at), line.continued, line.in_word};
    line.text.resize(at);
    line.continued = line.in_word = false;
    doc.lines.insert(doc.lines.begin() + doc.cursor_line + 1, rest);
    edited(doc);
    // The upper part is wrapped first, with the cursor still at its end. The cursor is then on
    // that paragraph's last line wherever the wrap put it, so one line further down is the start
    // of the split-off rest.
    doc_rewrap(doc, doc.cursor_line);
    doc.cursor_line++;
    doc.cursor_column = 0;
    doc_rewrap(doc, doc.cursor_line);
    doc.wanted_column = doc.cursor_column;
}

void doc_empty_line(TextDocument& doc) {
    if (!editable(doc)) return;
    // The break flags are kept: a line ending in a hard break stays as an empty line, while one
    // inside a paragraph is merged with its neighbours by the re-wrap.
    doc.lines[doc.cursor_line].text.clear();
    doc.cursor_column = doc.wanted_column = 0;
    edited(doc);
    doc_rewrap(doc, doc.cursor_line);
}

void doc_toggle_mark(TextDocument& doc) {
    doc.mark_mode = !doc.mark_mode;
    if (doc.mark_mode) {
        // As both ends are inclusive, the new selection covers the one character under the cursor.
        doc.sel_start_line = doc.sel_end_line = doc.cursor_line;
        doc.sel_start_column = doc.sel_end_column = doc.cursor_column;
    }
}

// Does not ask editable(), so copying also works in a read-only document.
void doc_copy(TextDocument& doc) {
    if (!doc.mark_mode) return;
    doc.clipboard = selected_text(doc);
    doc.mark_mode = false;
}

void doc_cut(TextDocument& doc) {
    if (!doc.mark_mode) return;
    doc.clipboard = selected_text(doc);
    // In a read-only document a cut ends as a copy.
    if (!editable(doc)) {
        doc.mark_mode = false;
        return;
    }
    delete_selection(doc);
    edited(doc);
    doc_rewrap(doc, doc.cursor_line);
    doc.wanted_column = doc.cursor_column;
}

void doc_paste(TextDocument& doc) {
    if (!editable(doc) || doc.mark_mode || doc.clipboard.empty()) return;
    // The number of lines the paste adds: three pieces add two, as the first goes into the
    // cursor's line. The limit is tested before anything is changed, so a refused paste leaves the
    // document alone.
    size_t extra = doc.clipboard.size() - 1;
    if (doc.lines.size() + extra > static_cast<size_t>(DOC_MAX_LINES)) return;
    DocLine& line = doc.lines[doc.cursor_line];
    if (static_cast<size_t>(doc.cursor_column) > line.text.size()) line.text.resize(doc.cursor_column, ' ');
    size_t at = static_cast<size_t>(doc.cursor_column);
    if (extra == 0) {
        line.text.insert(at, doc.clipboard[0]);
        if (line.text.size() > static_cast<size_t>(DOC_MAX_LINE)) line.text.resize(DOC_MAX_LINE);
        doc.cursor_column = static_cast<int>(std::min(at + doc.clipboard[0].size(), line.text.size()));
    } else {
        // First piece ends the cursor's line, the middle pieces are lines of their own, the last
        // one starts the line that holds the rest of the cursor's line.
        std::string rest = line.text.substr(at);
        // The flags of the split line are saved for the last added line, which holds the old end
        // of the line; the upper part gets a hard break.
        bool continued = line.continued, in_word = line.in_word;
        line.text = line.text.substr(0, at) + doc.clipboard[0];
        if (line.text.size() > static_cast<size_t>(DOC_MAX_LINE)) line.text.resize(DOC_MAX_LINE);
        line.continued = line.in_word = false;
        std::vector<DocLine> added;
        for (size_t i = 1; i < doc.clipboard.size(); ++i) added.push_back({doc.clipboard[i], false, false});
        added.back().text += rest;
        if (added.back().text.size() > static_cast<size_t>(DOC_MAX_LINE)) added.back().text.resize(DOC_MAX_LINE);
        added.back().continued = continued;
        added.back().in_word = in_word;
        int first = doc.cursor_line;
        doc.lines.insert(doc.lines.begin() + first + 1, added.begin(), added.end());
        doc.cursor_line = first + static_cast<int>(extra);
        // The cursor lands between the pasted text and the rest. Pasting "ab", "cd", "ef" behind
        // "xy" in "xyz" gives "xyab", "cd", "efz", with the cursor two lines down at column 2.
        doc.cursor_column = static_cast<int>(std::min(doc.clipboard.back().size(), static_cast<size_t>(DOC_MAX_LINE - 1)));
        // The cursor lies below the first paragraph: its re-wrap only moves the cursor's line.
        doc_rewrap(doc, first);
    }
    edited(doc);
    doc_rewrap(doc, doc.cursor_line);
    doc.wanted_column = doc.cursor_column;
}

bool doc_is_selected(const TextDocument& doc, int line, int column) {
    // The selection runs like text, not as a rectangle: between its first and last line each
    // column counts as selected.
    if (!doc.mark_mode || line < doc.sel_start_line || line > doc.sel_end_line) return false;
    if (line == doc.sel_start_line && column < doc.sel_start_column) return false;
    if (line == doc.sel_end_line && column > doc.sel_end_column) return false;
    return true;
}

void doc_keep_cursor_visible(TextDocument& doc) {
    if (doc.cursor_line - doc.first_line >= DOC_VIEW_LINES) doc.first_line = doc.cursor_line - (DOC_VIEW_LINES - 1);
    if (doc.cursor_line < doc.first_line) doc.first_line = doc.cursor_line;
    if (doc.cursor_column - doc.first_column >= DOC_WRAP_COLUMNS)
        doc.first_column = doc.cursor_column - (DOC_WRAP_COLUMNS - 1);
    // Going left it scrolls further than needed, so that up to 22 columns before the cursor show:
    // at column 30 the window starts at 8.
    if (doc.cursor_column < doc.first_column) doc.first_column = std::max(0, doc.cursor_column - 22);
}
