// XML comments parsed with expat into a small element tree, and the two queries made of them.
#include <expat.h>

#include <cctype>
#include <memory>
#include <new>
#include <sstream>

#include "mdf/log_internal.h"
#include "mdf/tree.h"

namespace mdf {
namespace {

// Each element owns its children through unique_ptr, so an element keeps its address while the
// children vector grows; the raw parent and current pointers rely on that.
struct XmlElement {
    std::string name;  // without namespace prefix
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;  // character data directly inside the element
    std::vector<std::unique_ptr<XmlElement>> children;
    XmlElement* parent = nullptr;
};

std::string trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// Cuts at the last colon: "mdf:tree" becomes "tree", and a name without a colon is returned whole.
std::string withoutPrefix(const char* name) {
    std::string text(name);
    const size_t colon = text.rfind(':');
    return colon == std::string::npos ? text : text.substr(colon + 1);
}

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Shared by the expat callbacks through the user data pointer. current is the innermost open
// element that is kept, null before the root opens and after it closes; depth counts every open
// element, kept or not.
struct ParseState {
    std::unique_ptr<XmlElement> root;
    XmlElement* current = nullptr;
    int depth = 0;
    XML_Parser parser = nullptr;
    bool outOfMemory = false;
};

// No exception may unwind through expat's C frames: a failed allocation stops the parse, and
// parseXml throws std::bad_alloc once expat is out of the way.
template <typename Body>
void guarded(ParseState* state, Body body) {
    try {
        body();
    } catch (const std::exception&) {
        // Any std::exception is recorded as out of memory. XML_FALSE makes the stop final, so
        // XML_Parse returns an error and parseXml discards the partial tree.
        state->outOfMemory = true;
        XML_StopParser(state->parser, XML_FALSE);
    }
}

// Deepest nesting that is kept. It bounds the recursion of collectEntries and of the destructors
// that tear down the tree.
constexpr int kMaxDepth = 256;

void startElement(ParseState* state, const XML_Char* name, const XML_Char** attributes) {
    // Counted before the limit is tested, so that onEnd can tell which elements were dropped. At
    // level 257 current stays on the level-256 element, and the matching end only lowers depth
    // back to 256.
    ++state->depth;
    if (state->depth > kMaxDepth) {
        return;
    }
    auto element = std::make_unique<XmlElement>();
    element->name = withoutPrefix(name);
    for (int i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
        element->attributes.emplace_back(withoutPrefix(attributes[i]), attributes[i + 1]);
    }
    XmlElement* raw = element.get();
    if (state->current == nullptr) {
        if (state->root) {
            return;  // a second root cannot occur in well-formed XML
        }
        state->root = std::move(element);
    } else {
        raw->parent = state->current;
        state->current->children.push_back(std::move(element));
    }
    state->current = raw;
}

void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char** attributes) {
    auto* state = static_cast<ParseState*>(userData);
    guarded(state, [&] { startElement(state, name, attributes); });
}

void XMLCALL onEnd(void* userData, const XML_Char*) {
    auto* state = static_cast<ParseState*>(userData);
    // Tested before depth is lowered, so it sees the same value that startElement saw for this
    // element.
    if (state->depth <= kMaxDepth && state->current != nullptr) {
        state->current = state->current->parent;
    }
    --state->depth;
}

void XMLCALL onText(void* userData, const XML_Char* text, int length) {
    auto* state = static_cast<ParseState*>(userData);
    if (state->current != nullptr && state->depth <= kMaxDepth) {
        // expat may deliver one run of text in several pieces, so they are appended. Text before
        // and after a child element ends up joined in the same string.
        guarded(state, [&] { state->current->text.append(text, static_cast<size_t>(length)); });
    }
}

// The element tree of an XML comment; null (with an error message) when it is not well-formed XML.
std::unique_ptr<XmlElement> parseXml(const std::string& text) {
    ParseState state;
    // No forced encoding: the comment's own declaration holds (UTF-8 without one), so a comment
    // declared ISO-8859-1 or US-ASCII is read in that encoding; what expat cannot decode is refused.
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) {
        throw std::bad_alloc();  // expat fails to create a parser only for want of memory
    }
    state.parser = parser;
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onText);
    const bool parsed = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    if (state.outOfMemory) {
        XML_ParserFree(parser);
        throw std::bad_alloc();
    }
    std::string reason;
    if (!parsed) {
        reason = XML_ErrorString(XML_GetErrorCode(parser));
        reason += " at line " + std::to_string(XML_GetCurrentLineNumber(parser));
    }
    XML_ParserFree(parser);
    if (!parsed || !state.root) {
        MDF_ERROR("Failed to parse XML string: " + (parsed ? std::string("no root element") : reason));
        return nullptr;
    }
    return std::move(state.root);
}

// A comment worth parsing: MD text, or a TX text that is XML.
std::unique_ptr<XmlElement> parseComment(const std::string& text, bool isXml) {
    const std::string trimmed = trim(text);
    // Plain TX text returns null with no message, since it is no error; MD text that is not blank
    // is parsed whatever it begins with. Trimming serves this test only, and parseXml gets the
    // text as stored.
    if (trimmed.empty() || (!isXml && trimmed[0] != '<')) {
        return nullptr;
    }
    // XML_Parse takes the length as int, so a longer text would not survive the cast in parseXml.
    if (text.size() > static_cast<size_t>(INT32_MAX)) {
        MDF_ERROR("Failed to parse XML string: the comment is too long");
        return nullptr;
    }
    return parseXml(text);
}

const XmlElement* firstChild(const XmlElement& element, const char* name) {
    for (const auto& child : element.children) {
        if (sameName(child->name, name)) {
            return child.get();
        }
    }
    return nullptr;
}

void collectEntries(const XmlElement& element, std::vector<ETag>& entries, int depth) {
    for (const auto& child : element.children) {
        const bool isTree = sameName(child->name, "tree");
        // Elements other than tree and e are skipped with everything inside them, so an entry
        // nested in such an element is not found.
        if (!isTree && !sameName(child->name, "e")) {
            continue;
        }
        ETag tag;
        for (const auto& [key, value] : child->attributes) {
            if (sameName(key, "name")) {
                tag.SetName(trim(value));
                break;
            }
        }
        tag.SetValue(trim(child->text));
        tag.SetTree(isTree);
        if (depth < kMaxDepth) {
            collectEntries(*child, tag.MutableTreeList(), depth + 1);
        }
        entries.push_back(std::move(tag));
    }
}

}  // namespace

std::string MetaDataImpl::StringProperty(const std::string& tag) const {
    const auto root = parseComment(text_, isXml_);
    if (!root) {
        return {};
    }
    for (const auto& child : root->children) {
        // The first match ends the search even when its text is empty; deeper elements are not
        // looked at.
        if (sameName(child->name, tag)) {
            return trim(child->text);
        }
    }
    return {};
}

std::vector<ETag> MetaDataImpl::CommonProperties() const {
    std::vector<ETag> entries;
    const auto root = parseComment(text_, isXml_);
    if (!root) {
        return entries;
    }
    const XmlElement* properties = firstChild(*root, "common_properties");
    if (properties != nullptr) {
        collectEntries(*properties, entries, 0);
    }
    return entries;
}

template <>
std::string ETag::Value<std::string>() const {
    return value_;
}

template <>
uint32_t ETag::Value<uint32_t>() const {
    if (value_.empty()) {
        return 0;
    }
    std::istringstream in(value_);
    // Reading stops at the first character that does not fit: "12 V" gives 12, "abc" gives 0, and
    // "4294967296" gives the largest value, 4294967295.
    unsigned int number = 0;
    in >> number;
    return static_cast<uint32_t>(number);
}

}  // namespace mdf
