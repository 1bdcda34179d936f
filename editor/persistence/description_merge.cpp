/*
 * Carries the changes between two forms of an XML description, baseline and current, into a third
 * text, the source, so that what did not change keeps the source's own bytes. The three texts are
 * scanned into elements that hold byte offsets, then the Merger walks the three trees together,
 * pairs their children and collects edits at offsets into the source. The edits are applied in one
 * pass at the end, so offsets stay valid while the walk goes on. A change with no place in the
 * source makes the nearest enclosing element that can take it be written whole from current, and
 * its path is reported. If the edits overlap or their result does not scan, the root is written
 * whole instead.
 */
#include "persistence/description_merge.h"

#include "persistence/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace editor {

namespace {

// Descriptions are a few levels deep; anything far deeper is no description.
constexpr int maxDepth = 256;

// Line ends count as blank here. Code that must stay on one line tests for ' ' and '\t' itself
// instead of calling this.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Anything not listed is part of a name, the colon included, so a prefixed name such as "a:b"
// stays in one piece.
bool endsName(char c)
{
    return isBlank(c) || c == '/' || c == '>' || c == '=' || c == '<' || c == '"' || c == '\'';
}

// The offsets count bytes in the text of the document the attribute was scanned from. Erasing
// begin to end takes the white space before the name along, so removing y from a start tag with
// x="1" y="2" leaves no doubled blank behind.
struct XmlAttribute
{
    std::string name;
    // Entities replaced and white space characters turned into blanks, as
    // readers see it.
    std::string value;
    std::size_t begin = 0; // the white space before the name
    // The range between the quotes, undecoded; valueEnd is the offset of the closing quote, so
    // both are equal for an empty value.
    std::size_t valueBegin = 0;
    std::size_t valueEnd = 0;
    std::size_t end = 0; // past the closing quote
    char quote = '"';
};

// From begin to end the range covers the whole element, both tags included. Elements hold offsets
// and no views, so a tree stays usable when its document is moved.
struct XmlElement
{
    std::string name;
    std::size_t begin = 0;
    // Past the name in the start tag, which is where a new attribute goes when no other one gives
    // it a place.
    std::size_t nameEnd = 0;
    // The "</" of the end tag, or the "/>" of an empty element.
    std::size_t closeBegin = 0;
    std::size_t end = 0;
    bool empty = false;
    std::vector<XmlAttribute> attributes;
    std::vector<XmlElement> children;
    // The character data that is not white space, for comparing.
    std::string text;

    // The first match wins when a name occurs twice. The pointer leads into the attributes vector,
    // so it is good as long as the element is neither changed nor moved.
    const XmlAttribute* attribute(std::string_view key) const
    {
        for (const XmlAttribute& attribute : attributes) {
            if (attribute.name == key)
                return &attribute;
        }
        return nullptr;
    }
};

// Keeps the text and the tree together, because the offsets in the tree mean nothing without this
// very text.
struct XmlDocument
{
    std::string text;
    XmlElement root;

    // The exact bytes of the element, markup and inner white space included. The view is valid
    // while the document lives unchanged.
    std::string_view raw(const XmlElement& element) const
    {
        return std::string_view(text).substr(element.begin, element.end - element.begin);
    }
};

// The lead byte tells the length and each further byte carries six bits: 0xE9 gives 0xC0 | 3 and
// 0x80 | 0x29, the bytes C3 A9. The caller lets nothing above 0x10FFFF through, so four bytes are
// enough.
void appendUtf8(std::string& out, unsigned long code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// The text an entity stands for; nothing for one this cannot know (declared
// in a document type), which then stays as it is written.
std::optional<std::string> entityText(std::string_view entity)
{
    if (entity == "lt")
        return "<";
    if (entity == "gt")
        return ">";
    if (entity == "amp")
        return "&";
    if (entity == "quot")
        return "\"";
    if (entity == "apos")
        return "'";
    if (entity.size() < 2 || entity[0] != '#')
        return std::nullopt;
    // A character reference: "#x41" is read as 41 in base 16 and "#65" as 65 in base 10, and both
    // give "A".
    const bool hex = entity[1] == 'x' || entity[1] == 'X';
    const std::string_view digits = entity.substr(hex ? 2 : 1);
    unsigned long code = 0;
    const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
    // from_chars stops at the first character that is no digit, so last must be the end of the
    // digits, or "#12z" would pass as 12.
    if (digits.empty() || error != std::errc() || last != digits.data() + digits.size() || code == 0 || code > 0x10FFFF)
        return std::nullopt;
    std::string text;
    appendUtf8(text, code);
    return text;
}

// For attribute values, raw tabs and line ends become blanks; for character data they stay. A
// character that comes from a reference is added as it is, so a newline written as "&#10;"
// survives where a raw one turns into a blank.
std::string decoded(std::string_view raw, bool attribute)
{
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '&') {
            const std::size_t semicolon = raw.find(';', i);
            // The longest plain reference, "&#x10FFFF;", has its semicolon 9 characters on, so 12
            // leaves room for leading zeros and keeps a lone '&' from pairing with a distant ';'.
            // What is not recognised falls through and the '&' is copied.
            if (semicolon != std::string_view::npos && semicolon - i <= 12) {
                if (const std::optional<std::string> text = entityText(raw.substr(i + 1, semicolon - i - 1))) {
                    out += *text;
                    // The loop's own increment then steps past the semicolon.
                    i = semicolon;
                    continue;
                }
            }
        }
        if (attribute && (c == '\t' || c == '\n' || c == '\r')) {
            // A line end is one character to a reader, "\r\n" included.
            if (!(c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n'))
                out += ' ';
            continue;
        }
        out += c;
    }
    return out;
}

// Writes a value so that it can stand between the given quotes. Tabs and line ends must become
// references, since decoded turns raw ones into blanks. Of the two quotes just the enclosing one
// is escaped, so an apostrophe between double quotes stays readable.
std::string encoded(std::string_view value, char quote)
{
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '\t':
            out += "&#9;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        case '"':
            out += quote == '"' ? "&quot;" : "\"";
            break;
        case '\'':
            out += quote == '\'' ? "&apos;" : "'";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Reads a document into elements with the byte ranges of their parts.
class XmlScanner
{
public:
    // Keeps a reference to the text and the bare pointer to what, so both must outlive the
    // scanner.
    XmlScanner(const std::string& text, const char* what) : text_(text), what_(what) {}

    // Takes one root element with processing instructions, comments and a document type around it.
    // A second element ends up in the last branch, because root is set by then.
    XmlElement document()
    {
        // The byte order mark is stepped over and not cut off, so the offsets still count from the
        // start of the text. compare shortens its range for a text of fewer than three bytes.
        if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0)
            at_ = 3;
        std::optional<XmlElement> root;
        for (;;) {
            skipBlanks();
            if (at_ >= text_.size())
                break;
            if (startsWith("<?"))
                skipPast("?>");
            else if (startsWith("<!--"))
                skipPast("-->");
            else if (startsWith("<!DOCTYPE"))
                skipDoctype();
            else if (text_[at_] == '<' && !root)
                root = element(0);
            else
                fail("text outside the root element");
        }
        if (!root)
            fail("no root element");
        // The element lies inside the optional, so without the move the whole tree would be
        // copied.
        return std::move(*root);
    }

private:
    // Counts the line ends before the reading position, so the first line is 1. The helpers that
    // look for an end mark fail before they move on, so the message names the line where the
    // unfinished markup starts.
    [[noreturn]] void fail(const std::string& problem) const
    {
        std::size_t line = 1;
        for (std::size_t i = 0; i < std::min(at_, text_.size()); ++i)
            line += text_[i] == '\n' ? 1 : 0;
        throw DescriptionMergeError(std::string(what_) + ", line " + std::to_string(line) + ": " + problem);
    }

    // The position must not be past the end of the text, or compare throws out_of_range. A text
    // that ends within the prefix just does not match.
    bool startsWith(std::string_view prefix) const { return text_.compare(at_, prefix.size(), prefix) == 0; }

    void skipBlanks()
    {
        while (at_ < text_.size() && isBlank(text_[at_]))
            ++at_;
    }

    // Leaves the position right behind the end mark. The branch for CDATA relies on this when it
    // counts back three characters to the end of its content.
    void skipPast(std::string_view end)
    {
        const std::size_t found = text_.find(end, at_ + 1);
        if (found == std::string::npos)
            fail("unfinished markup");
        at_ = found + end.size();
    }

    // The internal subset in brackets has declarations with a '>' of their own, so the '>' that
    // ends the document type is the first one outside brackets and quotes. Quoted strings are
    // skipped whole, since a bracket or '>' in them means nothing.
    void skipDoctype()
    {
        // The length of the opening mark that the caller has just matched.
        at_ += 9;
        int brackets = 0;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '"' || c == '\'') {
                const std::size_t close = text_.find(c, at_ + 1);
                if (close == std::string::npos)
                    fail("unfinished document type");
                at_ = close + 1;
                continue;
            }
            ++at_;
            if (c == '[')
                ++brackets;
            else if (c == ']')
                --brackets;
            else if (c == '>' && brackets <= 0)
                return;
        }
        fail("unfinished document type");
    }

    // Reads up to the first character that ends a name and does not check the characters before
    // it. An empty name is an error, so callers get at least one character.
    std::string name()
    {
        const std::size_t first = at_;
        while (at_ < text_.size() && !endsName(text_[at_]))
            ++at_;
        if (at_ == first)
            fail("a name is missing");
        return text_.substr(first, at_ - first);
    }

    void expect(char c)
    {
        if (at_ >= text_.size() || text_[at_] != c)
            fail(std::string("'") + c + "' is missing");
        ++at_;
    }

    // Trims before decoding, so indentation does not count as text but a blank written as "&#32;"
    // does. Pieces parted by a child or a comment are joined by a newline, which keeps "a" and "b"
    // on either side of a child from reading as "ab".
    void appendText(XmlElement& element, std::string_view raw) const
    {
        std::size_t first = 0;
        std::size_t last = raw.size();
        while (first < last && isBlank(raw[first]))
            ++first;
        while (last > first && isBlank(raw[last - 1]))
            --last;
        if (first == last)
            return;
        if (!element.text.empty())
            element.text += '\n';
        element.text += decoded(raw.substr(first, last - first), false);
    }

    // Expects the position on the '<' and leaves it right behind the element. It calls itself for
    // children, and the depth limit turns absurd nesting into an error before the stack runs out.
    XmlElement element(int depth)
    {
        if (depth > maxDepth)
            fail("elements nested too deeply");
        XmlElement element;
        element.begin = at_++;
        element.name = name();
        element.nameEnd = at_;
        for (;;) {
            // Remembered before the blanks are skipped, for two uses: it becomes the start of the
            // attribute, white space included, and when no blank was there to skip, two attributes
            // such as a="1"b="2" touch, which is an error.
            const std::size_t before = at_;
            skipBlanks();
            if (at_ >= text_.size())
                fail("unfinished start tag of <" + element.name + ">");
            if (startsWith("/>")) {
                element.empty = true;
                element.closeBegin = at_;
                at_ += 2;
                element.end = at_;
                return element;
            }
            if (text_[at_] == '>') {
                ++at_;
                break;
            }
            if (at_ == before)
                fail("attributes of <" + element.name + "> run together");
            XmlAttribute attribute;
            attribute.begin = before;
            attribute.name = name();
            skipBlanks();
            expect('=');
            skipBlanks();
            if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\''))
                fail("the value of " + attribute.name + " is not quoted");
            // The kind of quote is kept, because a new value put between the same quotes has to
            // escape that one.
            attribute.quote = text_[at_++];
            attribute.valueBegin = at_;
            // A '<' inside stays: the description's reader takes it too.
            const std::size_t close = text_.find(attribute.quote, at_);
            if (close == std::string::npos)
                fail("the value of " + attribute.name + " is not closed");
            attribute.valueEnd = close;
            attribute.value = decoded(std::string_view(text_).substr(at_, close - at_), true);
            at_ = close + 1;
            attribute.end = at_;
            element.attributes.push_back(std::move(attribute));
        }
        for (;;) {
            // Character data runs up to the next '<'. What that '<' opens decides whether the
            // element ends, something is skipped or a child begins.
            const std::size_t open = text_.find('<', at_);
            if (open == std::string::npos)
                fail("<" + element.name + "> is not closed");
            appendText(element, std::string_view(text_).substr(at_, open - at_));
            at_ = open;
            if (startsWith("</")) {
                element.closeBegin = at_;
                at_ += 2;
                if (name() != element.name)
                    fail("<" + element.name + "> is closed by another element");
                skipBlanks();
                expect('>');
                element.end = at_;
                return element;
            }
            if (startsWith("<!--")) {
                skipPast("-->");
            } else if (startsWith("<![CDATA[")) {
                // The content starts behind the nine characters of the opening mark and is taken
                // as it is, neither trimmed nor decoded. With the mark at 0 and the content "ab",
                // first is 9 and the position afterwards 14, which leaves a length of 2.
                const std::size_t first = at_ + 9;
                skipPast("]]>");
                if (!element.text.empty())
                    element.text += '\n';
                element.text += text_.substr(first, at_ - 3 - first);
            } else if (startsWith("<?")) {
                skipPast("?>");
            } else if (startsWith("<!")) {
                fail("a declaration inside <" + element.name + ">");
            } else {
                // The local variable hides the method of the same name, hence the this. The text
                // found after the child is added to the same element on the next round.
                element.children.push_back(this->element(depth + 1));
            }
        }
    }

    const std::string& text_;
    const char* what_;
    // The next byte to read.
    std::size_t at_ = 0;
};

// The text is moved into the document before it is scanned, so the offsets belong to the copy that
// the document owns. Throws DescriptionMergeError, with what at the start of the message, for a
// text that cannot be read.
XmlDocument scanned(std::string text, const char* what)
{
    XmlDocument document;
    document.text = std::move(text);
    document.root = XmlScanner(document.text, what).document();
    return document;
}

// What tells an element from its siblings of the same kind.
struct IdentityRule
{
    const char* kind;
    const char* first;
    // Null when one attribute is enough to identify the element.
    const char* second;
    // True when the two attributes may change places without changing which element is meant.
    bool unordered;
};

// Kinds that are not in this table go by their "name" attribute, so a kind needs a row here only
// when something else identifies it.
constexpr IdentityRule identityRules[] = {
    {"disable_collisions", "link1", "link2", true},
    {"enable_collisions", "link1", "link2", true},
    {"chain", "base_link", "tip_link", false},
    {"group_state", "name", "group", false},
    {"joint_property", "joint_name", "property_name", false},
    {"gazebo", "reference", nullptr, false},
    {"disable_default_collisions", "link", nullptr, false},
    {"link_sphere_approximation", "link", nullptr, false},
};

IdentityRule identityRule(const std::string& kind)
{
    for (const IdentityRule& rule : identityRules) {
        if (kind == rule.kind)
            return rule;
    }
    return {"", "name", nullptr, false};
}

// Whether an identity was given is kept apart from its text, so an element with an empty name is
// not taken for one without a name.
struct Identity
{
    bool named = false;
    std::string text;
};

// Two attributes are joined by a slash, and where their order does not matter the smaller one
// comes first: link1="b" with link2="a" gives "a/b", the same as the other way round. One of the
// two is enough to count as named; the missing one is taken as empty.
Identity identityOf(const XmlElement& element)
{
    const IdentityRule rule = identityRule(element.name);
    const XmlAttribute* first = element.attribute(rule.first);
    const XmlAttribute* second = rule.second ? element.attribute(rule.second) : nullptr;
    Identity identity;
    identity.named = first || second;
    std::string a = first ? first->value : std::string();
    if (!rule.second) {
        identity.text = a;
        return identity;
    }
    std::string b = second ? second->value : std::string();
    if (rule.unordered && b < a)
        std::swap(a, b);
    identity.text = a + "/" + b;
    return identity;
}

// The test of rule.second has to come first, since a std::string must not be compared with a null
// pointer.
bool isIdentityAttribute(const std::string& kind, const std::string& attribute)
{
    const IdentityRule rule = identityRule(kind);
    return attribute == rule.first || (rule.second && attribute == rule.second);
}

// How an element appears in the reported paths: link 'arm' when it has an identity, just its kind
// when not.
std::string label(const XmlElement& element)
{
    const Identity identity = identityOf(element);
    return identity.named ? element.name + " '" + identity.text + "'" : element.name;
}

// Each child's kind and identity, and its place among the children with both the same.
std::vector<std::string> childKeys(const XmlElement& parent)
{
    // The count makes keys unique within a parent: two joints called "a" get the same key up to a
    // final 0 and 1. The "=" before an identity and the "-" for none keep an element named "-"
    // apart from one without a name, and the separator is a character that XML 1.0 does not allow
    // in a document.
    std::map<std::string, int> seen;
    std::vector<std::string> keys;
    keys.reserve(parent.children.size());
    for (const XmlElement& child : parent.children) {
        const Identity identity = identityOf(child);
        const std::string key = child.name + '\x01' + (identity.named ? "=" + identity.text : std::string("-"));
        keys.push_back(key + '\x01' + std::to_string(seen[key]++));
    }
    return keys;
}

// For each child of first, the index of the child of second with the same key, or -1.
std::vector<int> pairedByKey(const XmlElement& first, const XmlElement& second, bool namedOnly)
{
    // Since keys are unique within a parent, no child of second is given to two children of first,
    // and the second of two equal siblings meets the second one over there.
    const std::vector<std::string> firstKeys = childKeys(first);
    const std::vector<std::string> secondKeys = childKeys(second);
    std::map<std::string, int> index;
    for (std::size_t j = 0; j < secondKeys.size(); ++j)
        index.emplace(secondKeys[j], int(j));
    std::vector<int> result(first.children.size(), -1);
    for (std::size_t i = 0; i < firstKeys.size(); ++i) {
        // Their key says no more than their position, which is a poor guide once one has been
        // added or removed; the caller pairs them by content.
        if (namedOnly && !identityOf(first.children[i]).named)
            continue;
        if (const auto found = index.find(firstKeys[i]); found != index.end())
            result[i] = found->second;
    }
    return result;
}

// Turns a pairing round: marks which indexes on the other side are taken. The size is the number
// of children there, and a -1 in the pairing marks nothing.
std::vector<bool> usedBy(const std::vector<int>& pairing, std::size_t size)
{
    std::vector<bool> used(size, false);
    for (const int j : pairing) {
        if (j >= 0)
            used[std::size_t(j)] = true;
    }
    return used;
}

std::optional<double> number(std::string_view text)
{
    // from_chars does not accept a leading plus sign, though a person may write one.
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole word has to be a number, so "1.5m" gives nothing instead of 1.5.
    if (text.empty() || error != std::errc() || last != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Splits at blanks alone, which is enough for decoded attribute values, where raw tabs and line
// ends are blanks already. The results are views, so the text must outlive them.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> result;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ')
            ++at;
        const std::size_t first = at;
        while (at < text.size() && text[at] != ' ')
            ++at;
        if (at > first)
            result.push_back(text.substr(first, at - first));
    }
    return result;
}

// The same text, or the same numbers however written ("0." and "0", "2.6e-1"
// and "0.26"), within the rounding of a unit conversion.
bool sameValue(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    const std::vector<std::string_view> left = words(a);
    const std::vector<std::string_view> right = words(b);
    if (left.empty() || left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        // Equal words pass without being numbers, so a list may mix the two.
        if (left[i] == right[i])
            continue;
        const std::optional<double> x = number(left[i]);
        const std::optional<double> y = number(right[i]);
        // The tolerance grows with the numbers: near 100 it is 1e-10, while zero equals nothing
        // but zero. The comparison is negated as a whole so that a NaN, for which it is false,
        // counts as different.
        if (!x || !y || !(std::abs(*x - *y) <= 1e-12 * std::max(std::abs(*x), std::abs(*y))))
            return false;
    }
    return true;
}

// The source's text of an attribute of several numbers with only the numbers
// that changed from baseline to current replaced, each where it stands;
// nothing when the three do not hold the same count of numbers.
std::optional<std::string> changedNumbers(const std::string& raw, const std::string& baseline,
                                          const std::string& current)
{
    const std::vector<std::pair<std::size_t, std::size_t>> spans = wordSpans(raw);
    const std::vector<std::string_view> was = words(baseline);
    const std::vector<std::string_view> now = words(current);
    // With a single number there is nothing around it to keep, so the caller replaces the whole
    // value.
    if (spans.size() < 2 || spans.size() != was.size() || was.size() != now.size())
        return std::nullopt;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const std::string_view own = std::string_view(raw).substr(spans[i].first, spans[i].second - spans[i].first);
        // The words of the source are undecoded here, so one that holds an entity is no number and
        // the attribute is written as a whole.
        if (!number(own) || !number(was[i]) || !number(now[i]))
            return std::nullopt;
    }
    std::vector<std::optional<std::string>> replacements(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        // A number that did not change keeps the source's spelling: with "0.10 0 0." in the
        // source, "0.1 0 0" in baseline and "0.1 0 0.5" in current, only the last word is replaced
        // and the result is "0.10 0 0.5".
        if (was[i] != now[i])
            replacements[i] = std::string(now[i]);
    }
    return withWordsReplaced(raw, spans, replacements);
}

// Recognises an element that was renamed and not otherwise touched. Attributes may come in another
// order, but the children must agree byte for byte and in sequence. Each side needs its own
// document, because the offsets of its children refer to that text.
bool sameApartFromIdentity(const XmlDocument& bDocument, const XmlElement& b, const XmlDocument& cDocument,
                           const XmlElement& c)
{
    if (b.name != c.name || b.text != c.text || b.children.size() != c.children.size())
        return false;
    const auto rest = [](const XmlElement& element) {
        std::vector<std::pair<std::string, std::string>> attributes;
        for (const XmlAttribute& attribute : element.attributes) {
            if (!isIdentityAttribute(element.name, attribute.name))
                attributes.emplace_back(attribute.name, attribute.value);
        }
        std::sort(attributes.begin(), attributes.end());
        return attributes;
    };
    if (rest(b) != rest(c))
        return false;
    for (std::size_t i = 0; i < b.children.size(); ++i) {
        if (bDocument.raw(b.children[i]) != cDocument.raw(c.children[i]))
            return false;
    }
    return true;
}

// Elements that a reader takes as their defaults when they are missing, so
// that the source may leave out one that the writers spell out.
bool isDefaultWhenMissing(const std::string& kind)
{
    static const std::set<std::string> kinds = {"origin",     "axis", "limit", "dynamics", "safety_controller",
                                                "calibration"};
    return kinds.count(kind) > 0;
}

std::size_t countOf(const XmlElement& parent, const std::string& kind)
{
    return std::size_t(std::count_if(parent.children.begin(), parent.children.end(),
                                     [&](const XmlElement& child) { return child.name == kind; }));
}

// Replaces the range from begin to end by text. An empty range is an insertion and an empty text a
// removal. The order is the number in which edits were made, and it decides between insertions at
// the same offset.
struct Edit
{
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string text;
    std::size_t order = 0;
};

// The constructor learns how the source is written, merge and its helpers record edits against the
// unchanged source, and applied builds the new text. In the names, s, b and c stand for source,
// baseline and current. run moves its list of paths out, so an instance serves for one run.
class Merger
{
public:
    Merger(const XmlDocument& source, const XmlDocument& baseline, const XmlDocument& current)
        : s_(source), b_(baseline), c_(current)
    {
        // The first line end decides for the whole text.
        const std::size_t newline = s_.text.find('\n');
        eol_ = newline != std::string::npos && newline > 0 && s_.text[newline - 1] == '\r' ? "\r\n" : "\n";
        sourceUnit_ = indentUnit(s_, s_.root, "");
        // Without a nested pair of lines to measure, one line that starts with a tab is enough to
        // choose tabs, else two blanks are used.
        if (sourceUnit_.empty())
            sourceUnit_ = s_.text.find("\n\t") != std::string::npos ? "\t" : "  ";
        currentUnit_ = indentUnit(c_, c_.root, "");
        if (currentUnit_.empty())
            currentUnit_ = "\t";
        std::size_t spaced = 0;
        std::size_t tight = 0;
        std::size_t doubleQuoted = 0;
        std::size_t singleQuoted = 0;
        countSpelling(s_.root, spaced, tight, doubleQuoted, singleQuoted);
        // The majority decides. On a tie, or with nothing to count, the preference stays unset and
        // respell leaves current's way of writing alone.
        if (spaced != tight)
            spacedClose_ = spaced > tight;
        if (doubleQuoted != singleQuoted)
            quote_ = doubleQuoted > singleQuoted ? '"' : '\'';
    }

    DescriptionMerge run()
    {
        const std::string path = label(s_.root);
        // A failed merge may already have recorded edits for attributes or children, so both lists
        // are emptied before the root is replaced as a whole.
        if (!merge(s_.root, b_.root, c_.root, path)) {
            edits_.clear();
            rewritten_.clear();
            replaceWhole(s_.root, c_.root, path);
        }
        std::optional<std::string> text = applied();
        // Edits can fit side by side and still give a text that does not read, so the result is
        // scanned once more. The elements are thrown away; what counts is that no error comes.
        if (text) {
            try {
                scanned(*text, "the merged description");
            } catch (const DescriptionMergeError&) {
                text.reset();
            }
        }
        if (!text) {
            // Edits that do not fit together: the document is written from current.
            edits_.clear();
            rewritten_.clear();
            // A single edit has nothing to overlap with, so applied gives a text this time. What
            // stands outside the root, such as leading comments, still comes from the source.
            replaceWhole(s_.root, c_.root, path);
            text = applied();
        }
        // The text is set on every path to this line, so it can be taken out of the optional
        // unchecked.
        return {std::move(*text), std::move(rewritten_)};
    }

private:
    // The indentation step of a document: the first child that starts a line
    // inside a parent that starts one, less the parent's indentation.
    std::string indentUnit(const XmlDocument& document, const XmlElement& parent, const std::string& unknown) const
    {
        // With a parent indented by two blanks and a child by four, the step is two blanks. The
        // child's indentation must begin with the parent's, so a mix of tabs and blanks that does
        // not nest is passed over and the search goes on deeper.
        if (startsLine(document.text, parent.begin)) {
            const std::string outer = lineIndent(document.text, parent.begin);
            for (const XmlElement& child : parent.children) {
                if (!startsLine(document.text, child.begin))
                    continue;
                const std::string inner = lineIndent(document.text, child.begin);
                if (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0)
                    return inner.substr(outer.size());
            }
        }
        for (const XmlElement& child : parent.children) {
            std::string unit = indentUnit(document, child, unknown);
            if (!unit.empty())
                return unit;
        }
        return unknown;
    }

    // The search begins one character before the offset, so a newline at the offset itself still
    // belongs to the line it ends. At offset 0 there is no character before, and subtracting one
    // would wrap around.
    static std::size_t lineStart(const std::string& text, std::size_t at)
    {
        const std::size_t newline = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
        return newline == std::string::npos ? 0 : newline + 1;
    }

    // Whether nothing but blanks and tabs stand before the offset on its line. This decides
    // between edits that work on whole lines and edits inside a line.
    static bool startsLine(const std::string& text, std::size_t at)
    {
        for (std::size_t i = lineStart(text, at); i < at; ++i) {
            if (text[i] != ' ' && text[i] != '\t')
                return false;
        }
        return true;
    }

    // The indentation of the line that holds the offset, even when other things stand between the
    // two.
    static std::string lineIndent(const std::string& text, std::size_t at)
    {
        std::size_t i = lineStart(text, at);
        const std::size_t first = i;
        while (i < at && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        return text.substr(first, i - first);
    }

    // Where the source's line of the element ends, when nothing but blanks
    // and comments follow it there; else right after the element.
    std::size_t afterOnItsLine(const XmlElement& element) const
    {
        // A comment behind an element on the same line belongs to it, and a new sibling must not
        // come between the two. A comment that runs on to another line does not count, and neither
        // does one with more markup behind it: then the place is right after the element.
        const std::string& text = s_.text;
        std::size_t at = element.end;
        for (;;) {
            while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
                ++at;
            if (text.compare(at, 4, "<!--") != 0)
                break;
            const std::size_t close = text.find("-->", at + 4);
            if (close == std::string::npos || text.find('\n', at) < close)
                return element.end;
            at = close + 3;
        }
        // Stops before a '\r' as well, so that an insertion here does not split a "\r\n".
        if (at >= text.size() || text[at] == '\n' || text[at] == '\r')
            return at;
        return element.end;
    }

    // Taken from the first child that starts a line; without one, the parent's indentation and one
    // step more.
    std::string childIndent(const XmlElement& parent) const
    {
        for (const XmlElement& child : parent.children) {
            if (startsLine(s_.text, child.begin))
                return lineIndent(s_.text, child.begin);
        }
        return lineIndent(s_.text, parent.begin) + sourceUnit_;
    }

    // How the source closes its empty elements and quotes its attributes.
    void countSpelling(const XmlElement& element, std::size_t& spaced, std::size_t& tight, std::size_t& doubleQuoted,
                       std::size_t& singleQuoted) const
    {
        // There is a character before the close in any case, since an empty element has at least
        // its '<' and its name.
        if (element.empty)
            ++(isBlank(s_.text[element.closeBegin - 1]) ? spaced : tight);
        for (const XmlAttribute& attribute : element.attributes)
            ++(attribute.quote == '"' ? doubleQuoted : singleQuoted);
        for (const XmlElement& child : element.children)
            countSpelling(child, spaced, tight, doubleQuoted, singleQuoted);
    }

    // The changes that give current's element the source's quotes and close
    // of empty elements, at offsets into current's text.
    void respell(const XmlElement& element, std::vector<Edit>& changes) const
    {
        // The edit spans both quotes, hence valueBegin - 1. The value is encoded afresh, because
        // the quote that has to be escaped changes with the one around it.
        for (const XmlAttribute& attribute : element.attributes) {
            if (quote_ && attribute.quote != quote_)
                changes.push_back({attribute.valueBegin - 1, attribute.end,
                                   quote_ + encoded(attribute.value, quote_) + quote_, changes.size()});
        }
        if (element.empty && spacedClose_) {
            // Goes back over the blanks before the close but not into the name. The range then
            // covers whatever white space is there, so that exactly one blank or none takes its
            // place.
            std::size_t blanks = element.closeBegin;
            while (blanks > element.nameEnd && isBlank(c_.text[blanks - 1]))
                --blanks;
            const std::string close = *spacedClose_ ? " " : "";
            if (c_.text.compare(blanks, element.closeBegin - blanks, close) != 0)
                changes.push_back({blanks, element.closeBegin, close, changes.size()});
        }
        for (const XmlElement& child : element.children)
            respell(child, changes);
    }

    // Whether the source writes an element of that kind that holds others on
    // one line; the given one first, then its siblings of the kind.
    bool onOneLine(const XmlElement* model, const XmlElement& parent, const std::string& kind) const
    {
        // When there is no further line end, find returns npos, which is larger than any offset,
        // so the element counts as being on one line.
        const auto single = [&](const XmlElement& element) { return s_.text.find('\n', element.begin) >= element.end; };
        // An element without children says nothing about how its kind is laid out when it has
        // some, so it is passed over in favour of its siblings.
        if (model && !model->children.empty())
            return single(*model);
        // The last sibling is asked first. When none of them has children the answer is no, and
        // the lines of current are kept.
        for (std::size_t k = parent.children.size(); k-- > 0;) {
            const XmlElement& sibling = parent.children[k];
            if (sibling.name == kind && !sibling.children.empty())
                return single(sibling);
        }
        return false;
    }

    // Whether the first element of that kind below `element` that holds others
    // stands on one line.
    std::optional<bool> kindOnOneLine(const XmlElement& element, const std::string& kind) const
    {
        for (const XmlElement& child : element.children) {
            if (child.name == kind && !child.children.empty())
                return s_.text.find('\n', child.begin) >= child.end;
            // Tests whether something was found, not what: an element that was found on several
            // lines also ends the search.
            if (const std::optional<bool> found = kindOnOneLine(child, kind))
                return found;
        }
        return std::nullopt;
    }

    // Current's text of the element in the source's spelling (quotes, close
    // of empty elements, line ends, one line where it writes such elements
    // so) with its lines indented from indent on, in the source's
    // indentation step.
    std::string reindented(const XmlElement& element, const std::string& indent, bool oneLine = false) const
    {
        std::vector<Edit> changes;
        respell(element, changes);
        // The text is put together from front to back, so the changes have to come in the order of
        // their offsets.
        std::sort(changes.begin(), changes.end(), [](const Edit& x, const Edit& y) { return x.begin < y.begin; });
        std::string spelled;
        std::size_t from = element.begin;
        for (const Edit& change : changes) {
            spelled.append(c_.text, from, change.begin - from);
            spelled += change.text;
            from = change.end;
        }
        spelled.append(c_.text, from, element.end - from);
        // Each line break goes together with the white space after it, so children on lines of
        // their own end up side by side without blanks between them.
        if (oneLine) {
            std::string joined;
            for (std::size_t i = 0; i < spelled.size(); ++i) {
                if (spelled[i] != '\n' && spelled[i] != '\r') {
                    joined += spelled[i];
                    continue;
                }
                while (i + 1 < spelled.size() && isBlank(spelled[i + 1]))
                    ++i;
            }
            return joined;
        }
        const std::string_view raw = spelled;
        // What the lines of current have in common with the element's own line is taken off, and
        // what is left is translated step by step. With one tab as own and as current's step, a
        // line with three tabs keeps two; at an indent of four blanks and a source step of two, it
        // ends up with eight.
        const std::string own = lineIndent(c_.text, element.begin);
        std::string out;
        std::size_t at = 0;
        bool first = true;
        // The last line has no newline: it ends at the size of the text, and the next start is
        // then one past that, which ends the loop.
        while (at <= raw.size()) {
            std::size_t newline = raw.find('\n', at);
            if (newline == std::string_view::npos)
                newline = raw.size();
            std::string_view line = raw.substr(at, newline - at);
            // The carriage return goes because the source's line end is added in full before the
            // next line.
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            // The first line gets no indentation, since the caller has put the element in its
            // place already.
            if (first) {
                out += line;
                first = false;
            } else {
                out += eol_;
                std::size_t blank = 0;
                while (blank < line.size() && (line[blank] == ' ' || line[blank] == '\t'))
                    ++blank;
                std::string_view extra = line.substr(0, blank);
                // A line indented less than the element itself keeps its blanks as they are.
                if (extra.substr(0, own.size()) == own)
                    extra.remove_prefix(own.size());
                out += indent;
                while (!currentUnit_.empty() && extra.substr(0, currentUnit_.size()) == currentUnit_) {
                    out += sourceUnit_;
                    extra.remove_prefix(currentUnit_.size());
                }
                // What does not fill a whole step, such as blanks that align attributes, is kept.
                out += extra;
                out += line.substr(blank);
            }
            at = newline + 1;
        }
        return out;
    }

    // Nothing in the source changes here, so offsets taken from the scan hold for any edit
    // recorded later. The number given as order keeps rising even after merge has cut the list
    // back.
    void edit(std::size_t begin, std::size_t end, std::string text)
    {
        edits_.push_back({begin, end, std::move(text), edits_.size()});
    }

    // Puts current's element where the source has its own and reports the path. The start of the
    // source's line gives the indentation. Only the root comes without a parent, and then its own
    // layout alone decides whether it goes on one line.
    void replaceWhole(const XmlElement& source, const XmlElement& current, const std::string& path,
                      const XmlElement* parent = nullptr)
    {
        const bool oneLine = parent ? onOneLine(&source, *parent, source.name)
                                    : !source.children.empty() && s_.text.find('\n', source.begin) >= source.end;
        edit(source.begin, source.end, reindented(current, lineIndent(s_.text, source.begin), oneLine));
        rewritten_.push_back(path);
    }

    // The removed children of the parent: each with its own lines when it has
    // them to itself, else it and the blanks before it. Removed neighbours
    // with nothing but blank lines between them go as one block, blank lines
    // and all, and the block takes a blank line that set it apart from the
    // rest along: the one after it, or the one before it when it ends its
    // parent.
    void removeChildren(const XmlElement& parent, const std::vector<bool>& removed)
    {
        const std::string& text = s_.text;
        // True when the lines of the element hold nothing else, so they can go as whole lines. A
        // comment beside it makes this false, and then just the element goes.
        const auto ownLines = [&](const XmlElement& element) {
            if (!startsLine(text, element.begin))
                return false;
            std::size_t newline = text.find('\n', element.end);
            if (newline == std::string::npos)
                newline = text.size();
            for (std::size_t i = element.end; i < newline; ++i) {
                if (!isBlank(text[i]))
                    return false;
            }
            return true;
        };
        const auto blanksOnly = [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                if (!isBlank(text[i]))
                    return false;
            }
            return true;
        };
        for (std::size_t k = 0; k < parent.children.size(); ++k) {
            if (!removed[k])
                continue;
            const XmlElement& element = parent.children[k];
            if (!ownLines(element)) {
                // Takes the blanks before the element along but stays on its line, so removing the
                // middle one of three that stand in a row leaves a single gap.
                const std::size_t first = lineStart(text, element.begin);
                std::size_t begin = element.begin;
                while (begin > first && (text[begin - 1] == ' ' || text[begin - 1] == '\t'))
                    --begin;
                edit(begin, element.end, {});
                continue;
            }
            std::size_t last = k;
            // The block grows while the next child is going too and just white space lies between.
            // A comment in between ends it, since the comment has to stay.
            while (last + 1 < parent.children.size() && removed[last + 1] && ownLines(parent.children[last + 1])
                   && blanksOnly(parent.children[last].end, parent.children[last + 1].begin))
                ++last;
            removeLines(parent, element, parent.children[last]);
            // The loop's increment goes on behind the block, so no child is removed twice.
            k = last;
        }
    }

    // The lines from the first element's to the last one's, and a blank line
    // that set them apart (see removeChildren).
    void removeLines(const XmlElement& parent, const XmlElement& firstElement, const XmlElement& lastElement)
    {
        const std::string& text = s_.text;
        const std::size_t first = lineStart(text, firstElement.begin);
        std::size_t newline = text.find('\n', lastElement.end);
        if (newline == std::string::npos)
            newline = text.size();
        // The start of the line after the block, or the end of the text when the block is the last
        // thing in it.
        const std::size_t next = std::min(newline + 1, text.size());
        std::size_t begin = first;
        std::size_t end = next;
        const std::optional<std::size_t> blankAfter = blankLineAt(next);
        // Looking at the line before needs a character before the block, hence the test for the
        // start of the text.
        const std::optional<std::size_t> blankBefore = first > 0 ? blankLineEndingAt(first) : std::nullopt;
        // What comes next, past any blank lines: the parent's end tag, or a sibling.
        std::size_t following = next;
        while (following < text.size() && isBlank(text[following]))
            ++following;
        // A comment between the block and the end tag counts as something that follows, so the
        // block then does not end its parent.
        const bool endsParent = !parent.empty && following == parent.closeBegin;
        std::size_t preceding = first;
        while (preceding > 0 && isBlank(text[preceding - 1]))
            --preceding;
        // Going back over white space from the block leads to the end of the start tag exactly
        // when nothing else comes before it in the parent.
        const bool startsParent = preceding == startTagEnd(parent);
        // Taking one of two blank lines leaves one between the neighbours: with A, B and C set
        // apart, removing B leaves A and C with a single blank line between them. When a blank
        // line stands on one side alone and the block neither starts nor ends its parent, the line
        // stays.
        if (blankAfter && (blankBefore || startsParent))
            end = *blankAfter;
        else if (blankBefore && endsParent)
            begin = *blankBefore;
        edit(begin, end, {});
    }

    // Where the start tag of the element ends.
    std::size_t startTagEnd(const XmlElement& element) const
    {
        if (element.empty)
            return element.end;
        // The search for the '>' starts behind the last attribute, because an attribute's value
        // may contain one.
        const std::size_t at = element.attributes.empty() ? element.nameEnd : element.attributes.back().end;
        return s_.text.find('>', at) + 1;
    }

    // Past the line that starts at `at` when it holds nothing but blanks.
    std::optional<std::size_t> blankLineAt(std::size_t at) const
    {
        const std::string& text = s_.text;
        std::size_t i = at;
        // The carriage return is passed over so that a blank line ending in "\r\n" is recognised.
        // A last line without a line end does not count as a blank line.
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r'))
            ++i;
        if (i >= text.size() || text[i] != '\n')
            return std::nullopt;
        return i + 1;
    }

    // The start of the line that ends right before `at` (a line start) when it holds nothing but blanks.
    std::optional<std::size_t> blankLineEndingAt(std::size_t at) const
    {
        // Needs an offset above 0: the character before it is the newline that ends the line in
        // question.
        const std::size_t begin = lineStart(s_.text, at - 1);
        // True as well when the line is not blank at all, since an empty optional differs from any
        // offset.
        if (blankLineAt(begin) != at)
            return std::nullopt;
        return begin;
    }

    // Carries changed, new and removed attributes into the source's start tag. It may return false
    // after some edits have been recorded; the callers of merge drop those.
    bool mergeAttributes(const XmlElement& s, const XmlElement& b, const XmlElement& c)
    {
        // New attributes get the quotes of their neighbours in the same element.
        const char quote = s.attributes.empty() ? '"' : s.attributes.back().quote;
        for (std::size_t k = 0; k < c.attributes.size(); ++k) {
            const XmlAttribute& ca = c.attributes[k];
            const XmlAttribute* ba = b.attribute(ca.name);
            if (ba && ba->value == ca.value)
                continue;
            if (const XmlAttribute* sa = s.attribute(ca.name)) {
                // The source may spell the old value another way, not say another thing.
                if (ba && !sameValue(sa->value, ba->value))
                    return false;
                // The undecoded text, so that numbers which did not change keep the way the source
                // writes them.
                const std::string raw = s_.text.substr(sa->valueBegin, sa->valueEnd - sa->valueBegin);
                const std::optional<std::string> numbers = ba ? changedNumbers(raw, ba->value, ca.value) : std::nullopt;
                // Where single numbers cannot be exchanged, the whole value is replaced and
                // escaped for the quotes that already stand there.
                edit(sa->valueBegin, sa->valueEnd, numbers ? *numbers : encoded(ca.value, sa->quote));
                continue;
            }
            // Missing in the source is what the reader took as baseline's value.
            std::size_t at = s.nameEnd;
            // A new attribute goes behind the nearest one before it in current that the source has
            // too, and behind the name if there is none. With a, b and c in current and a and c in
            // the source, b goes behind a. Two new ones at the same place keep their order through
            // the order of the edits.
            for (std::size_t before = k; before-- > 0;) {
                if (const XmlAttribute* sa = s.attribute(c.attributes[before].name)) {
                    at = sa->end;
                    break;
                }
            }
            std::string text = " " + ca.name + "=" + quote + encoded(ca.value, quote) + quote;
            edit(at, at, std::move(text));
        }
        for (const XmlAttribute& ba : b.attributes) {
            if (c.attribute(ba.name))
                continue;
            const XmlAttribute* sa = s.attribute(ba.name);
            // Without the attribute in the source, or with another value there, removing it would
            // not express the change that current made, so the element is written whole.
            if (!sa || !sameValue(sa->value, ba.value))
                return false;
            edit(sa->begin, sa->end, {});
        }
        return true;
    }

    // For each child of baseline, its counterpart in the source: the same
    // key, else the next of its kind where one of the two has no identity.
    std::vector<int> pairSource(const XmlElement& s, const XmlElement& b) const
    {
        std::vector<int> pairing = pairedByKey(b, s, false);
        std::vector<bool> used = usedBy(pairing, s.children.size());
        for (std::size_t i = 0; i < pairing.size(); ++i) {
            if (pairing[i] >= 0)
                continue;
            const XmlElement& child = b.children[i];
            const bool named = identityOf(child).named;
            for (std::size_t j = 0; j < s.children.size(); ++j) {
                // Two elements with different identities are never paired here, as link 'a' and
                // link 'b' are different things. It takes one without an identity, for which the
                // first free one of the same kind in the source is used.
                if (!used[j] && s.children[j].name == child.name && (!named || !identityOf(s.children[j]).named)) {
                    pairing[i] = int(j);
                    used[j] = true;
                    break;
                }
            }
        }
        return pairing;
    }

    // For each child of baseline, its counterpart in current: named ones by
    // key, the others of a kind aligned on equal texts and paired in order
    // between them, and then what was renamed and is otherwise the same.
    std::vector<int> pairCurrent(const XmlElement& b, const XmlElement& c) const
    {
        std::vector<int> pairing = pairedByKey(b, c, true);
        std::vector<bool> used = usedBy(pairing, c.children.size());
        // For each kind the children without an identity, as indexes into baseline and into
        // current.
        std::map<std::string, std::pair<std::vector<int>, std::vector<int>>> unnamed;
        for (std::size_t i = 0; i < b.children.size(); ++i) {
            if (!identityOf(b.children[i]).named)
                unnamed[b.children[i].name].first.push_back(int(i));
        }
        for (std::size_t j = 0; j < c.children.size(); ++j) {
            if (!identityOf(c.children[j]).named)
                unnamed[c.children[j].name].second.push_back(int(j));
        }
        for (const auto& [kind, lists] : unnamed) {
            for (const auto& [i, j] : aligned(b, lists.first, c, lists.second)) {
                pairing[std::size_t(i)] = j;
                used[std::size_t(j)] = true;
            }
        }
        for (std::size_t i = 0; i < b.children.size(); ++i) {
            if (pairing[i] >= 0)
                continue;
            for (std::size_t j = 0; j < c.children.size(); ++j) {
                // Pairing a renamed element lets the new name be edited in place, where otherwise
                // the source's element with its comments would be removed and a new one added. The
                // first free match is taken.
                if (!used[j] && sameApartFromIdentity(b_, b.children[i], c_, c.children[j])) {
                    pairing[i] = int(j);
                    used[j] = true;
                    break;
                }
            }
        }
        return pairing;
    }

    // The longest run of equal texts in both lists, and the rest paired in
    // order between its members.
    std::vector<std::pair<int, int>> aligned(const XmlElement& b, const std::vector<int>& first, const XmlElement& c,
                                             const std::vector<int>& second) const
    {
        const std::size_t n = first.size();
        const std::size_t m = second.size();
        std::vector<std::pair<int, int>> anchors;
        // The table has a cell for each pair of elements. Beyond 1048576 pairs, such as more than
        // 1024 on both sides, it is not built: no anchors are set and the lists are paired purely
        // in order.
        if (n * m <= (std::size_t(1) << 20)) {
            std::vector<std::vector<int>> longest(n + 1, std::vector<int>(m + 1, 0));
            for (std::size_t i = n; i-- > 0;) {
                for (std::size_t j = m; j-- > 0;) {
                    // Filled from the back, so each cell holds the longest common run of the two
                    // tails that start at i and j, and the walk below can go forward from the
                    // front.
                    longest[i][j] =
                        b_.raw(b.children[std::size_t(first[i])]) == c_.raw(c.children[std::size_t(second[j])])
                            ? longest[i + 1][j + 1] + 1
                            : std::max(longest[i + 1][j], longest[i][j + 1]);
                }
            }
            for (std::size_t i = 0, j = 0; i < n && j < m;) {
                if (b_.raw(b.children[std::size_t(first[i])]) == c_.raw(c.children[std::size_t(second[j])])) {
                    anchors.emplace_back(int(i), int(j));
                    ++i;
                    ++j;
                } else if (longest[i + 1][j] >= longest[i][j + 1]) {
                    ++i;
                } else {
                    ++j;
                }
            }
        }
        // An anchor past the end of both lists makes the loop pair what follows the last real
        // anchor as well.
        anchors.emplace_back(int(n), int(m));
        std::vector<std::pair<int, int>> pairs;
        int i = 0;
        int j = 0;
        for (const auto& [anchorI, anchorJ] : anchors) {
            // Between two anchors elements are paired until one side runs out, and the rest stays
            // unpaired. With A B C in baseline and A X C in current, B pairs with X and counts as
            // changed; with B C in current, A finds no partner and counts as removed.
            while (i < anchorI && j < anchorJ)
                pairs.emplace_back(first[std::size_t(i++)], second[std::size_t(j++)]);
            if (anchorI < int(n))
                pairs.emplace_back(first[std::size_t(anchorI)], second[std::size_t(anchorJ)]);
            i = anchorI + 1;
            j = anchorJ + 1;
        }
        return pairs;
    }

    // Whether the source sets elements of the anchor's kind apart by blank
    // lines: the anchor from a sibling of its kind next to it; with none next
    // to it, every element from the next, or the anchor from what is on both
    // sides.
    bool setApart(const XmlElement& parent, std::size_t anchor) const
    {
        const std::string& text = s_.text;
        const auto blankBetween = [&](std::size_t from, std::size_t to) {
            std::size_t lines = 0;
            for (std::size_t i = from; i < to; ++i) {
                if (text[i] == '\n')
                    ++lines;
                else if (!isBlank(text[i]))
                    return false;
            }
            // Two line ends with just white space between them enclose a blank line. A comment
            // between the elements makes the answer no.
            return lines >= 2;
        };
        const XmlElement& element = parent.children[anchor];
        if (anchor + 1 < parent.children.size() && parent.children[anchor + 1].name == element.name)
            return blankBetween(element.end, parent.children[anchor + 1].begin);
        if (anchor > 0 && parent.children[anchor - 1].name == element.name)
            return blankBetween(parent.children[anchor - 1].end, element.begin);
        // A file that sets every element apart.
        bool everyOne = parent.children.size() > 1;
        // Asks this of each neighbouring pair in turn, whatever their kinds; a parent with a
        // single child cannot show such a habit.
        for (std::size_t k = 1; everyOne && k < parent.children.size(); ++k)
            everyOne = blankBetween(parent.children[k - 1].end, parent.children[k].begin);
        if (everyOne)
            return true;
        // At either end of the parent its own tags take the place of the missing neighbour.
        const std::size_t before = anchor > 0 ? parent.children[anchor - 1].end : startTagEnd(parent);
        const std::size_t after =
            anchor + 1 < parent.children.size() ? parent.children[anchor + 1].begin : parent.closeBegin;
        return blankBetween(before, element.begin) && blankBetween(element.end, after);
    }

    // Where current's new child goes among the source's children: after the
    // last of its kind that stays, as a person adds one (before the first
    // joint that mimics it, which readers take only after it); with none of
    // its kind, after the last of the kind of its nearest earlier sibling,
    // else before the counterpart of its nearest later one. -1 when none fits.
    struct Anchor
    {
        // An index among the source's children, not among current's.
        int source = -1;
        bool before = false;
    };
    Anchor anchorOf(const XmlElement& s, const XmlElement& c, int j, const std::vector<int>& placeOf) const
    {
        // A child of the source that has no counterpart in current is on its way out and cannot
        // serve as a place for another.
        std::vector<bool> kept(s.children.size(), false);
        for (const int place : placeOf) {
            if (place >= 0)
                kept[std::size_t(place)] = true;
        }
        const auto lastOfKind = [&](const std::string& kind) {
            for (std::size_t i = s.children.size(); i-- > 0;) {
                if (kept[i] && s.children[i].name == kind)
                    return int(i);
            }
            return -1;
        };
        const XmlElement& child = c.children[std::size_t(j)];
        if (const int last = lastOfKind(child.name); last >= 0) {
            int mimicking = -1;
            if (const XmlAttribute* name = child.name == "joint" ? child.attribute("name") : nullptr) {
                for (std::size_t k = 0; k < placeOf.size(); ++k) {
                    // The earliest one counts: when joints at places 3 and 5 mimic the new one, it
                    // has to go before 3.
                    if (placeOf[k] >= 0 && c.children[k].name == "joint" && mimics(c.children[k], name->value)
                        && (mimicking < 0 || placeOf[k] < mimicking))
                        mimicking = placeOf[k];
                }
            }
            return mimicking >= 0 ? Anchor{mimicking, true} : Anchor{last, false};
        }
        // Looks back through current from the nearest sibling, and goes behind the last of that
        // sibling's kind instead of behind the sibling itself, so a group of one kind is not
        // split.
        for (int k = j - 1; k >= 0; --k) {
            if (const int last = lastOfKind(c.children[std::size_t(k)].name); last >= 0)
                return {last, false};
        }
        for (std::size_t k = std::size_t(j) + 1; k < placeOf.size(); ++k) {
            if (placeOf[k] >= 0)
                return {placeOf[k], true};
        }
        return {};
    }

    // Whether a URDF joint mimics the joint of that name.
    static bool mimics(const XmlElement& joint, const std::string& name)
    {
        // The name may stand on the mimic element itself or on variable elements inside it, and
        // either form counts.
        for (const XmlElement& mimic : joint.children) {
            if (mimic.name != "mimic")
                continue;
            if (const XmlAttribute* source = mimic.attribute("joint"); source && source->value == name)
                return true;
            for (const XmlElement& variable : mimic.children) {
                const XmlAttribute* source = variable.attribute("joint");
                if (variable.name == "variable" && source && source->value == name)
                    return true;
            }
        }
        return false;
    }

    // Inserts current's new children among the source's (see anchorOf), else
    // at the end of the source element, each in the source's spelling.
    void insertChildren(const XmlElement& s, const XmlElement& c, const std::vector<int>& pending,
                        const std::vector<int>& placeOf)
    {
        std::vector<const XmlElement*> inside;
        // The indexes come sorted. Children that go to the same place therefore record their edits
        // in the order of current, and applied keeps that order.
        for (const int j : pending) {
            const XmlElement& child = c.children[std::size_t(j)];
            const Anchor anchor = anchorOf(s, c, j, placeOf);
            if (anchor.source < 0) {
                inside.push_back(&child);
                continue;
            }
            const XmlElement& next = s.children[std::size_t(anchor.source)];
            // The anchor serves as a model for the layout when it is of the same kind; otherwise
            // the siblings of the child's kind decide.
            const bool oneLine = onOneLine(next.name == child.name ? &next : nullptr, s, child.name);
            // A blank line sets it apart where one sets its kind apart.
            const bool apart = next.name == child.name && setApart(s, std::size_t(anchor.source));
            if (!anchor.before) {
                if (!startsLine(s_.text, next.begin)) {
                    // Among siblings on one line: on that line.
                    edit(next.end, next.end, reindented(child, childIndent(s), true));
                    continue;
                }
                const std::string indent = lineIndent(s_.text, next.begin);
                const std::size_t at = afterOnItsLine(next);
                // The place is at the end of the anchor's line, before its line end, so the text
                // brings a line end at its front and none at its back.
                edit(at, at, eol_ + (apart ? eol_ : "") + indent + reindented(child, indent, oneLine));
                continue;
            }
            if (startsLine(s_.text, next.begin)) {
                const std::string indent = lineIndent(s_.text, next.begin);
                // Going before an anchor means going to the start of its line, so here the
                // indentation comes first and the line end last.
                const std::size_t at = lineStart(s_.text, next.begin);
                edit(at, at, indent + reindented(child, indent, oneLine) + eol_ + (apart ? eol_ : ""));
            } else {
                edit(next.begin, next.begin, reindented(child, childIndent(s), true));
            }
        }
        if (inside.empty())
            return;
        const std::string indent = childIndent(s);
        const std::string outer = startsLine(s_.text, s.begin) ? lineIndent(s_.text, s.begin) : std::string();
        std::string text;
        // An element the file writes on one line, or one of a kind it writes so, keeps to its line.
        const bool single =
            s.empty ? kindOnOneLine(s_.root, s.name).value_or(false) : s_.text.find('\n', s.begin) >= s.end;
        // Before the end tag, or in place of the "/>" of an empty element.
        const auto close = [&](std::string inner) {
            if (s.empty) {
                // An empty element has no end tag to insert before, so everything behind the last
                // attribute is replaced by a start tag's close, the children and an end tag. A new
                // attribute at the same offset is an insertion, and applied puts it before this
                // edit.
                const std::size_t at = s.attributes.empty() ? s.nameEnd : s.attributes.back().end;
                edit(at, s.end, ">" + inner + "</" + s.name + ">");
            } else {
                edit(s.closeBegin, s.closeBegin, std::move(inner));
            }
        };
        if (single) {
            for (const XmlElement* child : inside)
                text += reindented(*child, indent, true);
            close(std::move(text));
            return;
        }
        // The end tag shares its line with something else or does not exist yet. Each child then
        // begins with a line end, and the end tag moves to a line of its own at the parent's
        // indentation.
        if (s.empty || !startsLine(s_.text, s.closeBegin)) {
            for (const XmlElement* child : inside)
                text += eol_ + indent + reindented(*child, indent, onOneLine(nullptr, s, child->name));
            close(text + eol_ + outer);
            return;
        }
        for (const XmlElement* child : inside)
            text += indent + reindented(*child, indent, onOneLine(nullptr, s, child->name)) + eol_;
        // The end tag stands on its own line already, so the children go in as complete lines
        // before it and its indentation is left alone.
        const std::size_t at = lineStart(s_.text, s.closeBegin);
        edit(at, at, std::move(text));
    }

    // Carries the changes from b to c into s; false when they have no place
    // in s, which the caller then writes whole.
    bool merge(const XmlElement& s, const XmlElement& b, const XmlElement& c, const std::string& path)
    {
        // Changed character data has no edit of its own, so it makes the element be written whole.
        // The source's text is not compared, as it may differ from baseline's for reasons of its
        // own.
        if (s.name != b.name || b.name != c.name || b.text != c.text)
            return false;
        if (!mergeAttributes(s, b, c))
            return false;
        const std::vector<int> sourceOf = pairSource(s, b);
        const std::vector<int> currentOf = pairCurrent(b, c);
        // The pairing with current turned round: a -1 that remains marks a child that is new in
        // current.
        std::vector<int> baselineOf(c.children.size(), -1);
        for (std::size_t i = 0; i < currentOf.size(); ++i) {
            if (currentOf[i] >= 0)
                baselineOf[std::size_t(currentOf[i])] = int(i);
        }
        std::vector<bool> sourceUsed = usedBy(sourceOf, s.children.size());
        // The source's counterpart of each child of current, where it has one.
        std::vector<int> placeOf(c.children.size(), -1);
        std::vector<int> pending;
        std::vector<bool> removed(s.children.size(), false);
        for (std::size_t i = 0; i < b.children.size(); ++i) {
            const XmlElement& bc = b.children[i];
            const int ci = currentOf[i];
            const int si = sourceOf[i];
            if (ci < 0) {
                // Current dropped something that the source does not spell out, so no removal in
                // the source could express it.
                if (si < 0)
                    return false;
                removed[std::size_t(si)] = true;
                continue;
            }
            const XmlElement& cc = c.children[std::size_t(ci)];
            // May be -1, when the source has no counterpart; such a child then gives no place to
            // others.
            placeOf[std::size_t(ci)] = si;
            // Baseline and current agree to the byte, so the source's version stays, however it is
            // written.
            if (b_.raw(bc) == c_.raw(cc))
                continue;
            if (si >= 0) {
                const XmlElement& sc = s.children[std::size_t(si)];
                const std::string here = path + " > " + label(cc);
                // A merge of the child that fails may leave edits behind, from its attributes or
                // from deeper down. Cutting both lists back to these sizes removes exactly those,
                // and the child alone is written whole instead of its parent.
                const std::size_t edits = edits_.size();
                const std::size_t rewritten = rewritten_.size();
                if (!merge(sc, bc, cc, here)) {
                    edits_.resize(edits);
                    rewritten_.resize(rewritten);
                    replaceWhole(sc, cc, here, &s);
                }
            } else if (isDefaultWhenMissing(bc.name) && countOf(b, bc.name) == 1 && countOf(c, bc.name) == 1
                       && countOf(s, bc.name) == 0) {
                // The source relied on the default and current now says otherwise, so the element
                // is added like a new one. The counts make sure that there is no doubt about which
                // element is meant.
                pending.push_back(ci);
            } else {
                return false;
            }
        }
        // Needed to find children that the source has and that did not come through into baseline.
        const std::vector<std::string> sourceKeys = childKeys(s);
        const std::vector<std::string> currentKeys = childKeys(c);
        for (std::size_t j = 0; j < c.children.size(); ++j) {
            if (baselineOf[j] >= 0)
                continue;
            // What the source has and baseline left out takes the new form in its place.
            const auto kept = std::find(sourceKeys.begin(), sourceKeys.end(), currentKeys[j]);
            const std::size_t k = std::size_t(kept - sourceKeys.begin());
            // Adding the child as a new one would leave the source with two elements of the same
            // identity.
            if (kept != sourceKeys.end() && !sourceUsed[k]) {
                sourceUsed[k] = true;
                placeOf[j] = int(k);
                replaceWhole(s.children[k], c.children[j], path + " > " + label(c.children[j]), &s);
                continue;
            }
            pending.push_back(int(j));
        }
        removeChildren(s, removed);
        // The list holds defaults that are now spelled out, followed by new children, so it is
        // sorted back into the order of current. The places have to be complete by now, because
        // insertChildren picks its anchors from them.
        std::sort(pending.begin(), pending.end());
        insertChildren(s, c, pending, placeOf);
        return true;
    }

    // The source with the edits applied; nothing when two of them overlap.
    std::optional<std::string> applied()
    {
        // Sorts a copy. At the same offset insertions come before edits that cover a range: put
        // behind one, an insertion would begin before the end of what was already consumed and
        // count as an overlap. The last comparison is needed because std::sort does not keep equal
        // elements in order.
        std::vector<Edit> sorted = edits_;
        std::sort(sorted.begin(), sorted.end(), [](const Edit& x, const Edit& y) {
            if (x.begin != y.begin)
                return x.begin < y.begin;
            const bool xWide = x.end > x.begin;
            const bool yWide = y.end > y.begin;
            if (xWide != yWide)
                return !xWide;
            return x.order < y.order;
        });
        std::string out;
        out.reserve(s_.text.size());
        std::size_t at = 0;
        bool deleting = false;
        for (const Edit& change : sorted) {
            if (change.begin < at) {
                // Removals may share a blank line that set them apart.
                if (!deleting || !change.text.empty() || change.end == change.begin)
                    return std::nullopt;
                // Two overlapping removals act as one: after 10 to 20 has gone, 18 to 25 moves the
                // position on to 25. Where either of the two brings text, the overlap is refused,
                // since one of the edits would lose part of what it refers to.
                at = std::max(at, change.end);
                continue;
            }
            out.append(s_.text, at, change.begin - at);
            out += change.text;
            at = change.end;
            // Remembers whether the last edit was a pure removal, the one kind that a further
            // removal may overlap.
            deleting = change.text.empty() && change.end > change.begin;
        }
        out.append(s_.text, at, std::string::npos);
        return out;
    }

    // References to the caller's documents, which have to outlive the merger.
    const XmlDocument& s_;
    const XmlDocument& b_;
    const XmlDocument& c_;
    std::string eol_;
    std::string sourceUnit_;
    std::string currentUnit_;
    // Offsets into the source as it was scanned, in the order in which they were recorded. merge
    // cuts the list back when the attempt on a child fails.
    std::vector<Edit> edits_;
    // The paths of elements that were written whole from current, cut back together with the
    // edits.
    std::vector<std::string> rewritten_;
    // The source's own spelling, where it has one: a blank before the "/>"
    // of an empty element, and the quote of attributes.
    std::optional<bool> spacedClose_;
    // Zero when the source shows no preference.
    char quote_ = 0;
};

} // namespace

DescriptionMerge mergeDescription(const std::string& source, const std::string& baseline, const std::string& current)
{
    // Without a change the source goes back byte for byte and is not even scanned, so a text that
    // the scanner would refuse passes here too.
    if (baseline == current)
        return {source, {}};
    // Any of the three scans can throw DescriptionMergeError, and the label tells which text it
    // was. The documents stay on the stack until run is done, because the merger refers to them.
    const XmlDocument s = scanned(source, "the description");
    const XmlDocument b = scanned(baseline, "the description as read");
    const XmlDocument c = scanned(current, "the description as edited");
    return Merger(s, b, c).run();
}

} // namespace editor
