#include "text/rtf.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string.h>

namespace rtf {

namespace {

// The head of the minimal document that carries plain text.
constexpr char kPlainHead[] =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl\\f0\\fswiss Helvetica;}\\f0\\fs24 ";

// Windows-1252, the code page of \'hh escapes, for the bytes 0x80..0x9F that differ from Latin-1.
const char16_t kCp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                  0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// The five bytes without a character give U+FFFD. Byte 0x93 is entry 0x13 of the table, U+201C;
// 0xE9 lies outside the table's range and stands for U+00E9.
QChar fromCp1252(uint8_t byte) {
    if (byte >= 0x80 && byte < 0xA0) return QChar(kCp1252High[byte - 0x80]);
    return QChar(char16_t(byte));
}

// The code page 1252 byte of a character, or 0 when it has none.
uint8_t toCp1252(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return uint8_t(c);
    // U+FFFD marks the holes of the table, so without the second test a real U+FFFD would come
    // back as 0x81, the first hole. U+2014 is found at i = 23 and gives 0x97.
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == c && c != 0xFFFD) return uint8_t(0x80 + i);
    return 0;
}

// Compares whole words, case included. A match makes controlWord() mark the current group as
// ignored, and the groups nested in it inherit that.
bool isSkippedDestination(const QByteArray& word) {
    static const char* const kSkipped[] = {
        "stylesheet",        "info",         "pict",    "header",          "footer",   "listtable",
        "listoverridetable", "revtbl",       "rsidtbl", "generator",       "xmlnstbl", "themedata",
        "datastore",         "latentstyles", "filetbl", "expandedcolortbl"};
    for (const char* name : kSkipped)
        if (word == name) return true;
    return false;
}

bool isUnderlineOn(const QByteArray& word) {
    static const char* const kUnderlines[] = {
        "ul",         "uld",       "uldash",     "uldashd", "uldashdd", "uldb",
        "ulhwave",    "ulldash",   "ulth",       "ulthd",   "ulthdash", "ulthdashd",
        "ulthdashdd", "ulthldash", "ululdbwave", "ulw",     "ulwave"};
    for (const char* name : kUnderlines)
        if (word == name) return true;
    return false;
}

// The count includes the outermost state, which belongs to no group, so 511 groups can be open at
// once and the next opening brace ends the parse.
constexpr int kMaxDepth = 512; // deeper nesting is not a document anyone wrote

// Characters in a table destination go to tableCharacter() instead of the sink. Nested groups
// inherit the destination, which is how {\f0 Arial;} inside \fonttbl is still read as a font.
enum class Destination { Text, FontTable, ColourTable };

// What a group carries: where its text goes, and the character and paragraph formatting.
struct State {
    Destination destination = Destination::Text;
    bool ignored = false; // an ignorable or skipped destination: nothing of it is read
    int unicodeSkip = 1;  // characters that follow \uN as its fallback
    // Characters: the font by its number in the table (-1: the document's default font), the
    // colours by their index in the colour table (0: the default).
    int font = -1;
    int halfPoints = kDefaultHalfPoints;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int colour = 0;
    int background = 0;
    Alignment alignment = Alignment::Left;
    bool inTable = false; // the paragraph is in a table's cell
    bool inNote = false;  // a footnote's text, which goes after the document's

    bool skip() const { return ignored || destination != Destination::Text; }
    // Serves \plain. Alignment, destination and the fallback count stay as they are, since they
    // are not character formatting.
    void resetCharacters() {
        font = -1;
        halfPoints = kDefaultHalfPoints;
        bold = italic = underline = strike = false;
        colour = background = 0;
    }
    // Alignment is left out because it belongs to the paragraph: a change of it between two
    // characters must not split a run.
    bool sameCharacters(const State& o) const {
        return font == o.font && halfPoints == o.halfPoints && bold == o.bold &&
               italic == o.italic && underline == o.underline && strike == o.strike &&
               colour == o.colour && background == o.background;
    }
};

// Where the text of the document goes: characters, paragraph ends and line breaks, each with the
// formatting in force.
class Sink {
  public:
    virtual ~Sink() = default;
    // The state passed in is the parser's own group entry, which later control words change, so a
    // sink that needs it afterwards has to copy it.
    virtual void character(QChar c, const State& state) = 0;
    virtual void paragraph(const State& state) = 0;
    virtual void lineBreak(const State& state) = 0;
};

struct FontEntry {
    QString name;
    bool fixedPitch = false;
};

// The parser proper: one pass over the bytes, feeding the sink, reading the font and colour
// tables on the way.
class Parser {
  public:
    Parser(const char* doc, qsizetype n, Sink& sink) : m_doc(doc), m_n(n), m_sink(sink) {}

    void run();

    // The tables are complete only when run() has returned. A position in colours is the index
    // that \cf and \cb use, and an entry without a value means the default colour.
    std::map<int, FontEntry> fonts;
    std::vector<std::optional<Colour>> colours;
    int defaultFont = 0;

  private:
    enum class Event { Character, Paragraph, Line, Cell, Row };
    // The document's text first, its footnotes then: the same bytes read twice, so that the
    // notes wait in no buffer.
    enum class Pass { Body, Notes };

    State& top() { return m_groups.back(); }
    void scan();
    void put(Event event, QChar c = QChar());
    void deliver(Event event, QChar c, const State& s);
    void beginNote();
    void endNote(const State& s);
    void text(const QString& chars, const State& s);
    void tableCharacter(QChar c);
    void commitFont();
    void controlWord(const QByteArray& word, bool hasParam, long long param);
    void openGroup();
    void closeGroup();

    // A view of the bytes: pieces are looked at in place, never copied out of a secure block.
    QByteArray piece(qsizetype at, qsizetype n) const {
        at = std::min(at, m_n);
        return QByteArray::fromRawData(m_doc + at, std::min(n, m_n - at));
    }
    const char* m_doc;
    qsizetype m_n;
    Sink& m_sink;
    std::vector<State> m_groups{State()};
    int m_pendingSkip = 0; // fallback characters still to drop after \uN
    qsizetype m_i = 0;
    // The font table entry being read.
    int m_fontNumber = 0;
    FontEntry m_fontEntry;
    // The colour table entry being read.
    Colour m_colour;
    bool m_colourSet = false;
    Pass m_pass = Pass::Body;
    bool m_starred = false;   // \* came just before the control word
    int m_notes = 0;          // footnotes met in this pass
    bool m_noteStart = false; // whitespace at a note's start, after its marker, is dropped
    bool m_written = false;   // any text or paragraph went to the sink
    bool m_lineStart = true;  // the last thing the sink had was a paragraph's end
    // A \par in a cell waits: before \cell or \row (pandoc ends every cell so) it is none, and
    // between paragraphs of one cell a space, to keep a row on one line.
    bool m_cellParagraph = false;
    State m_cellParagraphState;
};

void Parser::put(Event event, QChar c) {
    if (m_pendingSkip > 0) {
        --m_pendingSkip;
        return;
    }
    const State& s = m_groups.back();
    if (s.ignored) return;
    if (s.destination != Destination::Text) {
        if (event == Event::Character && m_pass == Pass::Body) tableCharacter(c);
        return;
    }
    if (s.inNote != (m_pass == Pass::Notes)) return;
    deliver(event, c, s);
}

void Parser::deliver(Event event, QChar c, const State& s) {
    if (m_noteStart) {
        if (event != Event::Character || c.isSpace()) return;
        m_noteStart = false;
    }
    if (m_cellParagraph) {
        if (event == Event::Cell || event == Event::Row) {
            m_cellParagraph = false;
        } else if (event == Event::Character || event == Event::Line) {
            m_cellParagraph = false;
            if (s.inTable)
                m_sink.character(QLatin1Char(' '), s);
            else
                m_sink.paragraph(m_cellParagraphState);
        } else if (!s.inTable) {
            m_cellParagraph = false;
            m_sink.paragraph(m_cellParagraphState);
        }
    }
    switch (event) {
    case Event::Character:
    case Event::Cell:
        m_sink.character(event == Event::Cell ? QChar(QLatin1Char('\t')) : c, s);
        m_lineStart = false;
        break;
    case Event::Paragraph:
        if (s.inTable) {
            m_cellParagraph = true;
            m_cellParagraphState = s;
            return;
        }
        m_sink.paragraph(s);
        m_lineStart = true;
        break;
    case Event::Row:
        m_sink.paragraph(s);
        m_lineStart = true;
        break;
    case Event::Line:
        m_sink.lineBreak(s);
        m_lineStart = false;
        break;
    }
    m_written = true;
}

void Parser::text(const QString& chars, const State& s) {
    for (QChar c : chars)
        deliver(Event::Character, c, s);
}

// A footnote where it stood is its marker; after the document, the marker and the note's text.
void Parser::beginNote() {
    State& s = top();
    const State at = s;
    s.inNote = true;
    s.inTable = false; // a note in a cell is no cell of its own
    ++m_notes;
    const QString marker = QLatin1Char('[') + QString::number(m_notes) + QLatin1Char(']');
    if (m_pass == Pass::Body) {
        text(marker, at);
    } else {
        text(marker + QLatin1Char(' '), s);
        m_noteStart = true;
    }
}

void Parser::endNote(const State& s) {
    if (m_pass != Pass::Notes) return;
    m_noteStart = false;
    if (m_cellParagraph) deliver(Event::Row, QChar(), m_cellParagraphState);
    if (!m_lineStart) {
        State end = s;
        end.inTable = false; // the note's last paragraph ends even when it was a cell's
        deliver(Event::Paragraph, QChar(), end);
    }
}

// In the font table, characters collect into a name until a semicolon ends it. In the colour table
// only the semicolon counts, because the components arrive as control words.
void Parser::tableCharacter(QChar c) {
    if (top().destination == Destination::FontTable) {
        if (c == QLatin1Char(';'))
            commitFont();
        else
            m_fontEntry.name += c;
    } else if (c == QLatin1Char(';')) {
        // An entry without components still takes a place, so that later entries keep their index.
        // {\colortbl;\red255\green0\blue0;} stores no value at 0 and red at 1, where \cf1 finds
        // it.
        colours.push_back(m_colourSet ? std::optional<Colour>(m_colour) : std::nullopt);
        m_colour = Colour();
        m_colourSet = false;
    }
}

// The first entry for a number wins, and a blank name is not recorded. The entry is cleared in
// either case, so the pitch of one font does not carry over to the next.
void Parser::commitFont() {
    const QString name = m_fontEntry.name.trimmed();
    if (!name.isEmpty() && fonts.find(m_fontNumber) == fonts.end())
        fonts[m_fontNumber] = FontEntry{name, m_fontEntry.fixedPitch};
    m_fontEntry = FontEntry();
}

void Parser::openGroup() {
    m_groups.push_back(m_groups.back());
    m_pendingSkip = 0;
    m_starred = false;
}

void Parser::closeGroup() {
    if (m_groups.size() > 1) {
        // A font entry written without its closing semicolon ends with its group.
        if (top().destination == Destination::FontTable && !top().ignored &&
            !m_fontEntry.name.trimmed().isEmpty())
            commitFont();
        const State& parent = m_groups[m_groups.size() - 2];
        if (top().inNote && !parent.inNote) endNote(top());
        m_groups.pop_back();
    }
    m_pendingSkip = 0;
    m_starred = false;
}

// Clamps in the wide type before narrowing; a large value cut to int first could land anywhere,
// even inside the range.
int clampInt(long long v, int least, int most) {
    return int(std::clamp<long long>(v, least, most));
}

void Parser::controlWord(const QByteArray& word, bool hasParam, long long param) {
    State& s = top();
    const bool on = !hasParam || param != 0;
    const int number = hasParam ? clampInt(param, -1, 1 << 20) : 0;
    const bool starred = m_starred;
    m_starred = false;

    if (word == "par" || word == "sect" || word == "page") {
        put(Event::Paragraph);
    } else if (word == "row") {
        put(Event::Row);
    } else if (word == "line") {
        put(Event::Line);
    } else if (word == "tab") {
        put(Event::Character, QChar('\t'));
    } else if (word == "cell") {
        put(Event::Cell);
    } else if (word == "footnote") {
        // pandoc marks its notes ignorable; a reader that knows them reads them all the same.
        const State& parent = m_groups.size() > 1 ? m_groups[m_groups.size() - 2] : s;
        if (starred && !parent.skip()) s.ignored = false;
        if (!s.skip() && !s.inNote) beginNote();
    } else if (word == "u" && hasParam) {
        const char16_t unit = char16_t(int16_t(param));
        m_pendingSkip = 0; // a short fallback does not swallow the next character
        put(Event::Character, QChar(unit));
        m_pendingSkip = top().unicodeSkip;
    } else if (word == "uc" && hasParam) {
        s.unicodeSkip = param < 0 ? 0 : int(param > 16 ? 16 : param);
    } else if (word == "emdash") {
        put(Event::Character, QChar(0x2014));
    } else if (word == "endash") {
        put(Event::Character, QChar(0x2013));
    } else if (word == "bullet") {
        put(Event::Character, QChar(0x2022));
    } else if (word == "lquote") {
        put(Event::Character, QChar(0x2018));
    } else if (word == "rquote") {
        put(Event::Character, QChar(0x2019));
    } else if (word == "ldblquote") {
        put(Event::Character, QChar(0x201C));
    } else if (word == "rdblquote") {
        put(Event::Character, QChar(0x201D));
    } else if (word == "bin") {
        // Binary data of the given length follows; it is never text.
        if (hasParam && param > 0) m_i += std::min<long long>(param, m_n - m_i);
    } else if (word == "fonttbl") {
        s.destination = Destination::FontTable;
        m_fontEntry = FontEntry();
    } else if (word == "colortbl") {
        s.destination = Destination::ColourTable;
    } else if (isSkippedDestination(word)) {
        s.ignored = true;
    } else if (word == "deff" && hasParam) {
        defaultFont = number;
    } else if (s.destination == Destination::FontTable) {
        if (word == "f" && hasParam) {
            if (!m_fontEntry.name.trimmed().isEmpty()) commitFont();
            m_fontNumber = number;
        } else if (word == "fmodern" || (word == "fprq" && param == 1)) {
            m_fontEntry.fixedPitch = true;
        }
    } else if (s.destination == Destination::ColourTable) {
        const uint8_t component = uint8_t(clampInt(param, 0, 255));
        if (word == "red") {
            m_colour.red = component;
            m_colourSet = true;
        } else if (word == "green") {
            m_colour.green = component;
            m_colourSet = true;
        } else if (word == "blue") {
            m_colour.blue = component;
            m_colourSet = true;
        }
    } else if (word == "plain") {
        s.resetCharacters();
    } else if (word == "f" && hasParam) {
        s.font = number;
    } else if (word == "fs") {
        s.halfPoints =
            hasParam ? clampInt(param, kMinHalfPoints, kMaxHalfPoints) : kDefaultHalfPoints;
    } else if (word == "b") {
        s.bold = on;
    } else if (word == "i") {
        s.italic = on;
    } else if (word == "strike" || word == "striked") {
        s.strike = on;
    } else if (isUnderlineOn(word)) {
        s.underline = on;
    } else if (word == "ulnone") {
        s.underline = false;
    } else if (word == "cf") {
        s.colour = std::max(number, 0);
    } else if (word == "cb" || word == "chcbpat" || word == "highlight") {
        s.background = std::max(number, 0);
    } else if (word == "pard") {
        s.alignment = Alignment::Left;
        s.inTable = false;
    } else if (word == "intbl") {
        s.inTable = true;
    } else if (word == "itap" && hasParam) {
        s.inTable = param > 0;
    } else if (word == "ql") {
        s.alignment = Alignment::Left;
    } else if (word == "qr") {
        s.alignment = Alignment::Right;
    } else if (word == "qc") {
        s.alignment = Alignment::Center;
    } else if (word == "qj" || word == "qd") {
        s.alignment = Alignment::Justified;
    }
}

void Parser::run() {
    scan();
    if (m_notes == 0) return;
    // The notes, under a blank line after the document's text.
    const State plain;
    if (m_written) {
        if (m_cellParagraph) deliver(Event::Row, QChar(), m_cellParagraphState);
        if (!m_lineStart) deliver(Event::Paragraph, QChar(), plain);
        deliver(Event::Paragraph, QChar(), plain);
    }
    m_pass = Pass::Notes;
    m_i = 0;
    m_groups.assign(1, State());
    m_pendingSkip = 0;
    m_starred = false;
    m_notes = 0;
    m_cellParagraph = false;
    scan();
}

void Parser::scan() {
    const char* doc = m_doc;
    const qsizetype n = m_n;
    while (m_i < n) {
        const char c = doc[m_i];
        if (c == '{') {
            if (int(m_groups.size()) >= kMaxDepth) break;
            openGroup();
            ++m_i;
        } else if (c == '}') {
            closeGroup();
            ++m_i;
        } else if (c == '\r' || c == '\n') {
            ++m_i; // line breaks in the source carry no text
        } else if (c != '\\') {
            put(Event::Character, QChar(char16_t(uint8_t(c))));
            ++m_i;
        } else if (m_i + 1 >= n) {
            ++m_i;
        } else {
            const char next = doc[m_i + 1];
            if (next == '\\' || next == '{' || next == '}') {
                put(Event::Character, QChar(char16_t(next)));
                m_i += 2;
            } else if (next == '\'') {
                bool ok = false;
                const uint8_t byte = uint8_t(piece(m_i + 2, 2).toUInt(&ok, 16));
                if (ok) put(Event::Character, fromCp1252(byte));
                m_i += 4;
            } else if (next == '*') {
                top().ignored = true; // an ignorable destination
                m_starred = true;
                m_i += 2;
            } else if (next == '~') {
                put(Event::Character, QChar(0x00A0));
                m_i += 2;
            } else if (next == '_') {
                put(Event::Character, QChar(0x2011));
                m_i += 2;
            } else if (next == '\r' || next == '\n') {
                put(Event::Paragraph); // an escaped line break is a paragraph
                m_i += 2;
            } else if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) {
                qsizetype j = m_i + 1;
                while (j < n &&
                       ((doc[j] >= 'a' && doc[j] <= 'z') || (doc[j] >= 'A' && doc[j] <= 'Z')))
                    ++j;
                const QByteArray word = piece(m_i + 1, j - m_i - 1);
                qsizetype k = j;
                if (k < n && doc[k] == '-') ++k;
                while (k < n && doc[k] >= '0' && doc[k] <= '9' && k - j < 12)
                    ++k;
                const bool hasParam = k > j && !(k == j + 1 && doc[j] == '-');
                const long long param = hasParam ? piece(j, k - j).toLongLong() : 0;
                if (k < n && doc[k] == ' ') ++k; // the delimiter space belongs to the word
                m_i = k;
                controlWord(word, hasParam, param);
            } else {
                m_i += 2; // an unknown control symbol
            }
        }
    }
}

// ---- the plain text -----------------------------------------------------------------------------

class PlainSink : public Sink {
  public:
    void character(QChar c, const State&) override { text += c; }
    void paragraph(const State&) override { text += QLatin1Char('\n'); }
    // The plain text does not distinguish a line break from a paragraph end; both become a line
    // feed.
    void lineBreak(const State&) override { text += QLatin1Char('\n'); }
    QString text;
};

// ---- the rich text ------------------------------------------------------------------------------

// Runs as read: fonts and colours by number, resolved once the tables are known.
struct RawRun {
    QString text;
    // A copy of the whole state at the run's first character. read() takes the character settings
    // from it, but the alignment comes from RawParagraph.
    State format;
};
struct RawParagraph {
    Alignment alignment = Alignment::Left;
    std::vector<RawRun> runs;
};

class RichSink : public Sink {
  public:
    void character(QChar c, const State& s) override { append(c, s); }
    // The break is a character of the run, so it does not end the paragraph; appendText() turns it
    // back into \line.
    void lineBreak(const State& s) override { append(QChar(QChar::LineSeparator), s); }
    void paragraph(const State& s) override {
        // The alignment in force at \par decides for the whole paragraph, even if it changed on
        // the way.
        current.alignment = s.alignment;
        done.push_back(std::move(current));
        current = RawParagraph();
    }
    // The last paragraph, which no \par ended, has the alignment in force at its last
    // character (the document's group may have closed since).
    void finish() {
        current.alignment = m_lastAlignment;
        done.push_back(std::move(current));
        current = RawParagraph();
    }
    std::vector<RawParagraph> done;

  private:
    void append(QChar c, const State& s) {
        m_lastAlignment = s.alignment;
        // A run continues for as long as the character formatting stays equal, even across group
        // borders, so a group that changes nothing does not split the text.
        if (current.runs.empty() || !current.runs.back().format.sameCharacters(s))
            current.runs.push_back(RawRun{QString(), s});
        current.runs.back().text += c;
    }
    RawParagraph current;
    Alignment m_lastAlignment = Alignment::Left;
};

} // namespace

// ---- plain text in and out ----------------------------------------------------------------------

QByteArray fromPlainText(const QString& text) {
    QByteArray out = kPlainHead;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\par\n";
        } else if (c == '\t') {
            out += "\\tab ";
        } else if (c >= 0x20 && c < 0x80) {
            out += char(c);
        } else {
            // \uN takes a signed 16-bit value; '?' is the fallback for readers without Unicode.
            out += "\\u" + QByteArray::number(int(int16_t(c))) + '?';
        }
    }
    out += '}';
    return out;
}

QString toPlainText(const QByteArray& doc) {
    PlainSink sink;
    Parser parser(doc.constData(), doc.size(), sink);
    parser.run();
    // \uN escapes of surrogate pairs arrive as two units and join up here.
    return sink.text;
}

bool isRtf(const QByteArray& bytes) {
    return bytes.startsWith("{\\rtf");
}

bool isRtf(const char* bytes, std::size_t n) {
    return n >= 5 && std::memcmp(bytes, "{\\rtf", 5) == 0;
}

namespace {

// The next code point of UTF-8 text at i, advancing i; -1 for bytes that are not UTF-8 (an
// overlong form, a surrogate, beyond U+10FFFF, a sequence cut short).
inline int32_t nextCodePoint(const uint8_t* p, std::size_t n, std::size_t& i) {
    const uint8_t b = p[i];
    if (b < 0x80) {
        ++i;
        return b;
    }
    int extra;
    int32_t c, least;
    if ((b & 0xE0) == 0xC0) {
        extra = 1, c = b & 0x1F, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2, c = b & 0x0F, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3, c = b & 0x07, least = 0x10000;
    } else {
        return -1;
    }
    if (n - i <= std::size_t(extra)) return -1;
    for (int k = 1; k <= extra; ++k) {
        const uint8_t t = p[i + std::size_t(k)];
        if ((t & 0xC0) != 0x80) return -1;
        c = c << 6 | (t & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
    i += std::size_t(extra) + 1;
    return c;
}

// The RTF of one UTF-16 unit as fromPlainText writes it, into out (at most 9 bytes); its length.
inline std::size_t unitRtf(char16_t c, char* out) {
    if (c == '\\' || c == '{' || c == '}') {
        out[0] = '\\';
        out[1] = char(c);
        return 2;
    }
    if (c == '\n') {
        std::memcpy(out, "\\par\n", 5);
        return 5;
    }
    if (c == '\t') {
        std::memcpy(out, "\\tab ", 5);
        return 5;
    }
    if (c >= 0x20 && c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    // \uN takes a signed 16-bit value; '?' is the fallback for readers without Unicode.
    std::size_t k = 0;
    out[k++] = '\\';
    out[k++] = 'u';
    int v = int(int16_t(c));
    if (v < 0) {
        out[k++] = '-';
        v = -v;
    }
    char digits[6];
    int d = 0;
    do {
        digits[d++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0);
    while (d > 0)
        out[k++] = digits[--d];
    out[k++] = '?';
    return k;
}

// Walks UTF-8 text unit by unit (a code point beyond the first plane is two units, as in a
// QString); false at the first byte that is not UTF-8.
template <class Unit> bool forEachUnit(const char* text, std::size_t n, Unit unit) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    for (std::size_t i = 0; i < n;) {
        const int32_t c = nextCodePoint(p, n, i);
        if (c < 0) return false;
        if (c >= 0x10000) {
            unit(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            unit(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            unit(char16_t(c));
        }
    }
    return true;
}

// The plain text as UTF-8, handed on in pieces; surrogate pairs join up, a lone one becomes
// '?' as in QString::toUtf8.
class Utf8Sink : public Sink {
  public:
    explicit Utf8Sink(const std::function<bool(const char*, std::size_t)>& write) : m_write(write) {}
    ~Utf8Sink() override { explicit_bzero(m_buffer, sizeof m_buffer); }
    void character(QChar c, const State&) override { unit(c.unicode()); }
    void paragraph(const State&) override { unit(u'\n'); }
    void lineBreak(const State&) override { unit(u'\n'); }
    bool finish() {
        if (m_high) put('?');
        m_high = 0;
        flush();
        return m_ok;
    }

  private:
    void unit(char16_t u) {
        if (m_high) {
            const char16_t high = m_high;
            m_high = 0;
            if (u >= 0xDC00 && u <= 0xDFFF) {
                codePoint(0x10000 + ((int32_t(high) - 0xD800) << 10) + (int32_t(u) - 0xDC00));
                return;
            }
            put('?');
        }
        if (u >= 0xD800 && u <= 0xDBFF) {
            m_high = u;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            put('?');
        } else {
            codePoint(u);
        }
    }
    void codePoint(int32_t c) {
        if (m_used + 4 > sizeof m_buffer) flush();
        char* o = m_buffer + m_used;
        if (c < 0x80) {
            o[0] = char(c);
            m_used += 1;
        } else if (c < 0x800) {
            o[0] = char(0xC0 | c >> 6);
            o[1] = char(0x80 | (c & 0x3F));
            m_used += 2;
        } else if (c < 0x10000) {
            o[0] = char(0xE0 | c >> 12);
            o[1] = char(0x80 | ((c >> 6) & 0x3F));
            o[2] = char(0x80 | (c & 0x3F));
            m_used += 3;
        } else {
            o[0] = char(0xF0 | c >> 18);
            o[1] = char(0x80 | ((c >> 12) & 0x3F));
            o[2] = char(0x80 | ((c >> 6) & 0x3F));
            o[3] = char(0x80 | (c & 0x3F));
            m_used += 4;
        }
    }
    void put(char c) { codePoint(uint8_t(c)); }
    void flush() {
        if (m_used > 0 && m_ok) m_ok = m_write(m_buffer, m_used);
        explicit_bzero(m_buffer, m_used);
        m_used = 0;
    }
    const std::function<bool(const char*, std::size_t)>& m_write;
    char m_buffer[64 * 1024];
    std::size_t m_used = 0;
    char16_t m_high = 0;
    bool m_ok = true;
};

} // namespace

std::optional<std::size_t> plainRtfLength(const char* text, std::size_t n) {
    char unitBytes[9];
    std::size_t length = sizeof kPlainHead - 1 + 1;
    if (!forEachUnit(text, n, [&](char16_t c) { length += unitRtf(c, unitBytes); }))
        return std::nullopt;
    return length;
}

void writePlainRtf(const char* text, std::size_t n, char* out) {
    std::memcpy(out, kPlainHead, sizeof kPlainHead - 1);
    out += sizeof kPlainHead - 1;
    forEachUnit(text, n, [&](char16_t c) { out += unitRtf(c, out); });
    *out = '}';
}

bool toPlainUtf8(const char* document, std::size_t n,
                 const std::function<bool(const char*, std::size_t)>& write) {
    Utf8Sink sink(write);
    Parser parser(document, qsizetype(n), sink);
    parser.run();
    return sink.finish();
}

// ---- rich text ----------------------------------------------------------------------------------

bool CharFormat::operator==(const CharFormat& o) const {
    return font == o.font && fixedPitch == o.fixedPitch && halfPoints == o.halfPoints &&
           bold == o.bold && italic == o.italic && underline == o.underline && strike == o.strike &&
           colour == o.colour && background == o.background;
}

QString Paragraph::text() const {
    QString all;
    for (const Run& run : runs)
        all += run.text;
    return all;
}

QString Document::plainText() const {
    QString all;
    for (std::size_t p = 0; p < paragraphs.size(); ++p) {
        if (p > 0) all += QLatin1Char('\n');
        all += paragraphs[p].text();
    }
    return all;
}

Document read(const QByteArray& bytes) {
    RichSink sink;
    Parser parser(bytes.constData(), bytes.size(), sink);
    parser.run();
    sink.finish();

    auto colourAt = [&](int index) -> std::optional<Colour> {
        if (index <= 0 || std::size_t(index) >= parser.colours.size()) return std::nullopt;
        return parser.colours[std::size_t(index)];
    };
    // A font missing from the table is the default font.
    auto fontOf = [&](int number) -> const FontEntry* {
        auto found = parser.fonts.find(number);
        if (found == parser.fonts.end()) found = parser.fonts.find(parser.defaultFont);
        return found == parser.fonts.end() ? nullptr : &found->second;
    };

    Document doc;
    doc.paragraphs.clear();
    for (RawParagraph& raw : sink.done) {
        Paragraph paragraph;
        paragraph.alignment = raw.alignment;
        for (RawRun& run : raw.runs) {
            CharFormat f;
            if (const FontEntry* font = fontOf(run.format.font)) {
                f.font = font->name;
                f.fixedPitch = font->fixedPitch;
            }
            f.halfPoints = run.format.halfPoints;
            f.bold = run.format.bold;
            f.italic = run.format.italic;
            f.underline = run.format.underline;
            f.strike = run.format.strike;
            f.colour = colourAt(run.format.colour);
            f.background = colourAt(run.format.background);
            // Different numbers may name the same font or colour.
            if (!paragraph.runs.empty() && paragraph.runs.back().format == f)
                paragraph.runs.back().text += run.text;
            else
                paragraph.runs.push_back(Run{std::move(run.text), f});
        }
        doc.paragraphs.push_back(std::move(paragraph));
    }
    // Every paragraph ends with \par, so the last one is followed by an empty one that is no
    // paragraph of the document.
    if (doc.paragraphs.size() > 1 && doc.paragraphs.back().runs.empty()) doc.paragraphs.pop_back();
    return doc;
}

namespace {

// Text for inside a group of the document: escapes, tabs, line breaks, \uN with a fallback. In
// a table (a font's name) tabs and line breaks are characters like any other.
void appendText(QByteArray& out, const QString& text, bool inTable = false) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += char(c);
        } else if (c == '\t' && !inTable) {
            out += "\\tab ";
        } else if (c == QChar::LineSeparator && !inTable) {
            out += "\\line ";
        } else if (c >= 0x20 && c < 0x80) {
            out += char(c);
        } else {
            out += "\\u" + QByteArray::number(int(int16_t(c)));
            const uint8_t fallback = toCp1252(c);
            if (fallback >= 0x80)
                out += "\\'" + QByteArray::number(fallback, 16).rightJustified(2, '0');
            else
                out += '?';
        }
    }
}

QByteArray colourEntry(const Colour& c) {
    return "\\red" + QByteArray::number(c.red) + "\\green" + QByteArray::number(c.green) +
           "\\blue" + QByteArray::number(c.blue) + ';';
}

const char* alignmentWord(Alignment a) {
    switch (a) {
    case Alignment::Right:
        return "\\qr";
    case Alignment::Center:
        return "\\qc";
    case Alignment::Justified:
        return "\\qj";
    case Alignment::Left:
        break;
    }
    return "\\ql";
}

} // namespace

QByteArray write(const Document& doc) {
    // The tables: every font and colour the runs use, in order of first use. Font 0 is the
    // default font of runs that name none.
    struct Font {
        QString name;
        bool fixedPitch;
    };
    // Seeded with one entry so that \deff0 in the header refers to a font that exists.
    std::vector<Font> fonts{{QStringLiteral("Helvetica"), false}};
    std::vector<Colour> colours; // \cf1 is colours[0]
    auto fontNumber = [&](const CharFormat& f) {
        if (f.font.isEmpty()) return 0;
        // The pitch is part of the match, so one family name used with both pitches gets two
        // entries.
        for (std::size_t i = 0; i < fonts.size(); ++i)
            if (fonts[i].name == f.font && fonts[i].fixedPitch == f.fixedPitch) return int(i);
        fonts.push_back({f.font, f.fixedPitch});
        return int(fonts.size() - 1);
    };
    auto colourNumber = [&](const Colour& c) {
        for (std::size_t i = 0; i < colours.size(); ++i)
            if (colours[i] == c) return int(i + 1);
        colours.push_back(c);
        return int(colours.size());
    };

    QByteArray body;
    for (const Paragraph& paragraph : doc.paragraphs) {
        // Alignment would carry over from the paragraph before, so each paragraph resets it and
        // states its own, even when it is left.
        body += "\\pard";
        body += alignmentWord(paragraph.alignment);
        for (const Run& run : paragraph.runs) {
            if (run.text.isEmpty()) continue;
            const CharFormat& f = run.format;
            // The group confines the formatting to this run. Words that switch something off are
            // therefore not needed, and the next run starts from the defaults.
            body += "{\\f" + QByteArray::number(fontNumber(f));
            body += "\\fs" +
                    QByteArray::number(std::clamp(f.halfPoints, kMinHalfPoints, kMaxHalfPoints));
            if (f.bold) body += "\\b";
            if (f.italic) body += "\\i";
            if (f.underline) body += "\\ul";
            if (f.strike) body += "\\strike";
            if (f.colour) body += "\\cf" + QByteArray::number(colourNumber(*f.colour));
            if (f.background) {
                // \cb for readers of old, \chcbpat for Word and its kin.
                const QByteArray n = QByteArray::number(colourNumber(*f.background));
                body += "\\cb" + n + "\\chcbpat" + n;
            }
            // Ends the last control word. A reader consumes exactly this one space, so a space
            // that begins the run's own text survives.
            body += ' ';
            appendText(body, run.text);
            body += '}';
        }
        body += "\\par\n";
    }

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        out += "{\\f" + QByteArray::number(int(i));
        out += fonts[i].fixedPitch ? "\\fmodern\\fprq1" : "\\fnil";
        out += ' ';
        QString name = fonts[i].name;
        // A semicolon ends a font entry, even within a name, so one left in would cut the name
        // short when the table is read.
        name.remove(QLatin1Char(';'));
        appendText(out, name, true);
        out += ";}";
    }
    // The lone semicolon is entry 0, the default colour, and is the reason why colourNumber()
    // counts from 1.
    out += "}\n{\\colortbl;";
    for (const Colour& c : colours)
        out += colourEntry(c);
    out += "}\n";
    out += body;
    out += '}';
    return out;
}

} // namespace rtf
