/*
 * Wraps pugixml behind opaque XmlNode handles, each holding a pugixml node pointer. XmlDocument
 * parses a file or a text buffer, keeping comments and processing instructions, and answers
 * queries on the parsed tree: XPath matched at any depth, element search by local name with the
 * namespace prefix ignored, and text gathered from descendants. XmlWriter builds a tree through
 * the same handles and writes it as one unindented UTF-8 string behind a fixed declaration.
 */
#include "platform/xml.h"

#include <cstring>
#include <pugixml.hpp>
#include <sstream>

namespace platform {

namespace {

// With comment and processing-instruction nodes kept, those nodes show up among a node's children
// and count in ChildCount.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_pi;

// A null handle turns into an empty pugixml node, on which pugixml lookups return empty results.
pugi::xml_node NodeOf(XmlNode node) {
    return pugi::xml_node(static_cast<pugi::xml_node_struct*>(node.Handle()));
}

XmlNode HandleOf(pugi::xml_node node) {
    return XmlNode::FromHandle(node.internal_object());
}

// Walks depth-first in document order, adding plain text and CDATA but skipping comments and
// processing instructions: <a>x<b>y</b>z</a> gives "xyz".
void CollectText(pugi::xml_node node, std::string& out) {
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            out += child.value();
        } else if (child.type() == pugi::node_element) {
            CollectText(child, out);
        }
    }
}

}  // namespace

struct XmlDocument::Impl {
    pugi::xml_document document;
};

XmlDocument::XmlDocument() : impl_(std::make_unique<Impl>()) {}
XmlDocument::~XmlDocument() = default;

bool XmlDocument::Load(const std::string& path) {
    pugi::xml_parse_result result = impl_->document.load_file(path.c_str(), kParseOptions);
    // A failed parse leaves the document empty, so later queries find nothing instead of a partial
    // tree.
    if (!result) impl_->document.reset();
    return static_cast<bool>(result);
}

bool XmlDocument::LoadXml(std::string_view text) {
    pugi::xml_parse_result result =
        impl_->document.load_buffer(text.data(), text.size(), kParseOptions);
    if (!result) impl_->document.reset();
    return static_cast<bool>(result);
}

XmlNode XmlDocument::SelectSingleNode(const std::string& path) const {
    try {
        // The path is searched at any depth: "item/name" becomes "//item/name", and the first
        // match in document order wins. A malformed expression throws, which becomes an empty
        // node.
        pugi::xpath_node found = impl_->document.select_node(("//" + path).c_str());
        return HandleOf(found.node());
    } catch (const pugi::xpath_exception&) {
        return XmlNode();
    }
}

int XmlDocument::ChildCount(XmlNode node) const {
    int count = 0;
    // Counts every kind of child, including text, comment and processing-instruction nodes, not
    // only elements.
    for ([[maybe_unused]] pugi::xml_node child : NodeOf(node).children()) ++count;
    return count;
}

std::string XmlDocument::ChildText(XmlNode node, const std::string& name) const {
    std::string text;
    // Takes only the first child element whose full name matches, prefix included; the text is
    // empty when there is none.
    pugi::xml_node child = NodeOf(node).child(name.c_str());
    if (child) CollectText(child, text);
    return text;
}

namespace {

const char* LocalName(const char* name) {
    // The part after the last colon: "a:b:item" gives "item", and a name without a colon is
    // returned whole.
    const char* colon = std::strrchr(name, ':');
    return colon != nullptr ? colon + 1 : name;
}

// Preorder search: a child is tested before its own descendants, and those before the child's
// later siblings.
pugi::xml_node FirstByLocalName(pugi::xml_node node, const std::string& localName) {
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        if (localName == LocalName(child.name())) return child;
        if (pugi::xml_node found = FirstByLocalName(child, localName)) return found;
    }
    return pugi::xml_node();
}

}  // namespace

XmlNode XmlDocument::FindByLocalName(const std::string& localName) const {
    // The search starts at the document node, so the root element itself can match.
    return HandleOf(FirstByLocalName(impl_->document, localName));
}

XmlNode XmlDocument::ChildByLocalName(XmlNode node, const std::string& localName) const {
    // Looks at direct children only, with the prefix ignored as in FindByLocalName.
    for (pugi::xml_node child : NodeOf(node).children())
        if (child.type() == pugi::node_element && localName == LocalName(child.name()))
            return HandleOf(child);
    return XmlNode();
}

std::string XmlDocument::Text(XmlNode node) const {
    std::string text;
    if (node) CollectText(NodeOf(node), text);
    return text;
}

struct XmlWriter::Impl {
    pugi::xml_document document;
};

XmlWriter::XmlWriter() : impl_(std::make_unique<Impl>()) {}
XmlWriter::~XmlWriter() = default;

XmlNode XmlWriter::Document() {
    return HandleOf(impl_->document);
}

XmlNode XmlWriter::AddElement(XmlNode parent, const std::string& name) {
    return HandleOf(NodeOf(parent).append_child(name.c_str()));
}

void XmlWriter::SetAttribute(XmlNode element, const std::string& name, const std::string& value) {
    NodeOf(element).append_attribute(name.c_str()).set_value(value.c_str());
}

void XmlWriter::AddText(XmlNode element, const std::string& text) {
    NodeOf(element).append_child(pugi::node_pcdata).set_value(text.c_str());
}

std::string XmlWriter::Text() const {
    std::ostringstream out;
    // The declaration is written here and pugixml's own is switched off, so exactly one appears;
    // format_raw adds no indentation or line breaks.
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    impl_->document.save(out, "", pugi::format_raw | pugi::format_no_declaration,
                         pugi::encoding_utf8);
    return out.str();
}

}  // namespace platform
