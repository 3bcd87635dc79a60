#include "platform/xml.h"

#include <pugixml.hpp>

namespace platform {

namespace {

constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_pi;

pugi::xml_node NodeOf(XmlNode node) {
    return pugi::xml_node(static_cast<pugi::xml_node_struct*>(node.Handle()));
}

XmlNode HandleOf(pugi::xml_node node) {
    return XmlNode::FromHandle(node.internal_object());
}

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
    pugi::xml_node child = NodeOf(node).child(name.c_str());
    if (child) CollectText(child, text);
    return text;
}

}  // namespace platform
