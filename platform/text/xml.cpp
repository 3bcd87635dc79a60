/*
 * Wraps pugixml documents behind opaque XmlNode handles. NodeOf and HandleOf convert between a
 * handle and pugixml's node pointer. Both loaders pass through Accept, which refuses parse errors
 * and documents that nest too deep and leaves an empty document behind. The text and local-name
 * searches advance with NextInOrder, which follows parent and sibling links instead of recursing.
 * XmlWriter builds its own separate pugixml document and serialises it with a declaration it
 * writes itself.
 */
#include "platform/text/xml.h"

#include <cstring>
#include <pugixml.hpp>
#include <sstream>

namespace platform {

namespace {

// Comments and processing instructions are kept as nodes, so ChildCount counts them.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_pi;

pugi::xml_node NodeOf(XmlNode node) {
    return pugi::xml_node(static_cast<pugi::xml_node_struct*>(node.Handle()));
}

XmlNode HandleOf(pugi::xml_node node) {
    return XmlNode::FromHandle(node.internal_object());
}

// The next node after `node` in document order below `root`, with
// `descend` false skipping `node`'s own children; empty at the end. Walks
// by the nodes' own links, so no depth costs any stack.
pugi::xml_node NextInOrder(pugi::xml_node node, pugi::xml_node root, bool descend) {
    // A child is entered only when descend asks for it. That lets callers skip the contents of
    // non-elements.
    if (descend && node.first_child()) return node.first_child();
    // Climbing stops at root, so the walk never leaves root's subtree. After root's last
    // descendant the result is an empty node.
    while (node && node != root) {
        if (node.next_sibling()) return node.next_sibling();
        node = node.parent();
    }
    return pugi::xml_node();
}

// Text and CDATA of every descendant of `node`, in document order.
void CollectText(pugi::xml_node node, std::string& out) {
    for (pugi::xml_node at = NextInOrder(node, node, true); at;) {
        const pugi::xml_node_type type = at.type();
        if (type == pugi::node_pcdata || type == pugi::node_cdata) out += at.value();
        // Only elements are descended into. Text found inside comments or processing instructions
        // is never collected.
        at = NextInOrder(at, node, type == pugi::node_element);
    }
}

// Whether elements nest deeper than `limit` levels (the root element is
// level 1).
bool DeeperThan(const pugi::xml_document& document, int limit) {
    const pugi::xml_node top = document;
    // Counts levels on the way down and back up. With a limit of 256, an element on level 257
    // makes the document too deep.
    int depth = 1;  // of `at`
    for (pugi::xml_node at = top.first_child(); at;) {
        if (at.type() == pugi::node_element) {
            if (depth > limit) return true;
            if (at.first_child()) {
                at = at.first_child();
                ++depth;
                continue;
            }
        }
        while (!at.next_sibling()) {
            at = at.parent();
            --depth;
            // Climbing back to the document node means every node has been visited.
            if (at == top) return false;
        }
        at = at.next_sibling();
    }
    return false;
}

bool Accept(pugi::xml_document& document, const pugi::xml_parse_result& result) {
    if (result && !DeeperThan(document, kXmlMaxDepth)) return true;
    // The reset turns a refused document into an empty one, whether the parse failed or the depth
    // was exceeded.
    document.reset();
    return false;
}

}  // namespace

struct XmlDocument::Impl {
    pugi::xml_document document;
};

XmlDocument::XmlDocument() : impl_(std::make_unique<Impl>()) {}
XmlDocument::~XmlDocument() = default;

bool XmlDocument::Load(const std::string& path) {
    return Accept(impl_->document, impl_->document.load_file(path.c_str(), kParseOptions));
}

bool XmlDocument::LoadXml(std::string_view text) {
    return Accept(impl_->document,
                  impl_->document.load_buffer(text.data(), text.size(), kParseOptions));
}

XmlNode XmlDocument::SelectSingleNode(const std::string& path) const {
    try {
        // The prefix makes the path match anywhere. An invalid expression throws xpath_exception,
        // which becomes an empty node.
        pugi::xpath_node found = impl_->document.select_node(("//" + path).c_str());
        return HandleOf(found.node());
    } catch (const pugi::xpath_exception&) {
        return XmlNode();
    }
}

int XmlDocument::ChildCount(XmlNode node) const {
    int count = 0;
    for ([[maybe_unused]] pugi::xml_node child : NodeOf(node).children()) ++count;
    return count;
}

std::string XmlDocument::ChildText(XmlNode node, const std::string& name) const {
    std::string text;
    // child() matches the full name, prefix included.
    pugi::xml_node child = NodeOf(node).child(name.c_str());
    if (child) CollectText(child, text);
    return text;
}

namespace {

const char* LocalName(const char* name) {
    // The last colon counts: "soap:Body" gives "Body", and a name without a colon is used whole.
    const char* colon = std::strrchr(name, ':');
    return colon != nullptr ? colon + 1 : name;
}

pugi::xml_node FirstByLocalName(pugi::xml_node root, const std::string& localName) {
    // The walk starts at root's first child, so root itself is never compared.
    for (pugi::xml_node at = NextInOrder(root, root, true); at;) {
        const bool element = at.type() == pugi::node_element;
        if (element && localName == LocalName(at.name())) return at;
        at = NextInOrder(at, root, element);
    }
    return pugi::xml_node();
}

}  // namespace

XmlNode XmlDocument::FindByLocalName(const std::string& localName) const {
    return HandleOf(FirstByLocalName(impl_->document, localName));
}

XmlNode XmlDocument::ChildByLocalName(XmlNode node, const std::string& localName) const {
    // Only direct children are searched, unlike FindByLocalName.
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
    // The declaration is written by hand. format_no_declaration keeps pugixml from adding a second
    // one, and format_raw adds no indentation.
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    impl_->document.save(out, "", pugi::format_raw | pugi::format_no_declaration,
                         pugi::encoding_utf8);
    return out.str();
}

}  // namespace platform
