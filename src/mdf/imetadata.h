// XML comments (MD blocks, or plain TX text) of headers and file-history entries.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mdf {

// One entry of a common_properties element: an <e> value or a <tree> group.
class ETag {
public:
    // The entry's name attribute, trimmed of white space.
    const std::string& Name() const { return name_; }
    // The entry's own text: Value<std::string>() trimmed text, Value<uint32_t>() read as a stream reads an unsigned int.
    template <typename T>
    T Value() const;
    // The <e> and <tree> entries directly inside a <tree>, in document order.
    const std::vector<ETag>& TreeList() const { return children_; }
    // True for a <tree> entry, false for an <e> entry.
    bool IsTree() const { return isTree_; }

    // Used by the XML reader when building the list.
    void SetName(std::string name) { name_ = std::move(name); }
    void SetValue(std::string value) { value_ = std::move(value); }
    void SetTree(bool isTree) { isTree_ = isTree; }
    std::vector<ETag>& MutableTreeList() { return children_; }

private:
    std::string name_;
    std::string value_;
    bool isTree_ = false;
    std::vector<ETag> children_;
};

template <>
std::string ETag::Value<std::string>() const;
template <>
uint32_t ETag::Value<uint32_t>() const;

// The comment of a block; the XML is parsed on each query.
class IMetaData {
public:
    virtual ~IMetaData() = default;
    // The comment as stored (XML fragment for MD, plain text for TX), up to its first zero byte.
    virtual const std::string& XmlSnippet() const = 0;
    // Trimmed text of the first direct child of the root element named tag; empty when missing or not XML.
    virtual std::string StringProperty(const std::string& tag) const = 0;
    // The <e> and <tree> entries directly inside the root's common_properties, in document order.
    virtual std::vector<ETag> CommonProperties() const = 0;
};

}  // namespace mdf
