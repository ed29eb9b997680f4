// XML texts for the header and file-history comments.
#include "support/mdf/mdf_writer.h"

namespace mdfw {

namespace {

// Goes into the xmlns attributes without passing through xmlEscape, so it must stay free of
// quotes, ampersands and angle brackets.
constexpr const char* kNamespace = "http://www.asam.net/mdf/v4";

// Writes depth first: a leaf takes one line and ignores its children, while a tree ignores its
// value and recurses one level deeper between its tags. Depth 2 indents by four spaces, its
// children by six.
void appendProperty(std::string& out, const Property& property, int depth) {
    std::string indent(static_cast<size_t>(depth) * 2, ' ');
    if (!property.isTree) {
        out += indent + "<e name=\"" + xmlEscape(property.name) + "\">" + xmlEscape(property.value) + "</e>\n";
        return;
    }
    out += indent + "<tree name=\"" + xmlEscape(property.name) + "\">\n";
    for (const Property& child : property.children) appendProperty(out, child, depth + 1);
    out += indent + "</tree>\n";
}

}  // namespace

// Leaves isTree at its default, which must be false for appendProperty to print the value.
Property Property::e(std::string name, std::string value) {
    Property property;
    property.name = std::move(name);
    property.value = std::move(value);
    return property;
}

Property Property::tree(std::string name, std::vector<Property> children) {
    Property property;
    // This flag, not the presence of children, selects the tree form, so an empty list still
    // yields an opening and a closing tag.
    property.isTree = true;
    property.name = std::move(name);
    property.children = std::move(children);
    return property;
}

// Reads the input once and appends to a separate string, so the ampersands it adds are not escaped
// again. Input that is already escaped does change: "&lt;" becomes "&amp;lt;". Other bytes,
// including multi-byte UTF-8 sequences, are copied as they are.
std::string xmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string headerCommentXml(const std::vector<Property>& commonProperties, const std::string& text) {
    std::string out = std::string("<HDcomment xmlns=\"") + kNamespace + "\">\n";
    out += "  <TX>" + xmlEscape(text) + "</TX>\n";
    out += "  <common_properties>\n";
    // Depth 2 puts the properties one level inside common_properties, which is itself indented by
    // two spaces.
    for (const Property& property : commonProperties) appendProperty(out, property, 2);
    out += "  </common_properties>\n";
    out += "</HDcomment>\n";
    return out;
}

std::string loggerHeaderCommentXml(const std::string& serialNumber, uint32_t session, uint32_t split) {
    return headerCommentXml(
        {
            Property::tree("Device Information",
                           {Property::e("serial number", serialNumber), Property::e("device type", "ZQ-4")}),
            Property::tree("File Information",
                           {Property::e("session", std::to_string(session)),
                            Property::e("split", std::to_string(split))}),
        },
        "bus log");
}

// The has flags decide which optional elements appear, not the strings: a set flag with an empty
// string gives an empty element. TX has no flag and is written even for empty text.
std::string fileHistoryCommentXml(const FileHistoryComment& comment) {
    std::string out = "<FHcomment";
    if (comment.withNamespace) out += std::string(" xmlns=\"") + kNamespace + "\"";
    out += ">\n";
    out += "  <TX>" + xmlEscape(comment.text) + "</TX>\n";
    if (comment.hasToolId) out += "  <tool_id>" + xmlEscape(comment.toolId) + "</tool_id>\n";
    if (comment.hasToolVendor) out += "  <tool_vendor>" + xmlEscape(comment.toolVendor) + "</tool_vendor>\n";
    if (comment.hasToolVersion) out += "  <tool_version>" + xmlEscape(comment.toolVersion) + "</tool_version>\n";
    if (comment.hasUserName) out += "  <user_name>" + xmlEscape(comment.userName) + "</user_name>\n";
    out += "</FHcomment>\n";
    return out;
}

}  // namespace mdfw
