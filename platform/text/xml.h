#pragma once
// The XML document of the gateway answers and the SOAP client: a DOM over
// pugixml, loaded from a file or from text in memory. No pugixml header
// leaves the platform layer.
//
// Loading keeps comments and processing instructions as nodes (they count
// as children); text nodes of white space only are dropped. Entities and
// character references are decoded. Element names are compared as they
// stand: a default namespace declaration does not change a name, a prefix
// is part of it.
//
// Depth: a document whose elements nest deeper than `kXmlMaxDepth` levels
// is refused as if it were not well-formed (no answer of the gateways or of
// the SOAP service comes near it). The walks below keep no stack of their
// own per level, so a refused or accepted document costs the caller's
// thread no stack whatever its depth.
#include <memory>
#include <string>
#include <string_view>

namespace platform {

constexpr int kXmlMaxDepth = 256;

// A node of a loaded document; empty when nothing was found. Valid while
// its document lives and is not loaded again.
class XmlNode {
  public:
    XmlNode() = default;
    explicit operator bool() const { return node_ != nullptr; }
    void* Handle() const { return node_; }
    static XmlNode FromHandle(void* handle) {
        XmlNode node;
        node.node_ = handle;
        return node;
    }

  private:
    void* node_ = nullptr;
};

class XmlDocument {
  public:
    XmlDocument();
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Loads the file at `path`; true when it is well-formed XML no deeper
    // than kXmlMaxDepth. A failed load leaves an empty document.
    bool Load(const std::string& path);
    // The same from text held in memory.
    bool LoadXml(std::string_view text);

    // The first node, in document order, that the XPath expression selects
    // from the whole document, with "//" put in front ("Response" finds the
    // first "Response" element anywhere). Empty for no match and for an
    // expression that is not valid XPath.
    XmlNode SelectSingleNode(const std::string& path) const;
    // Number of child nodes of any kind (elements, text, comments ...); 0
    // for an empty node.
    int ChildCount(XmlNode node) const;
    // All text below the first child element named `name` (text and CDATA
    // of every descendant, in document order, entities decoded); "" when
    // there is no such child.
    std::string ChildText(XmlNode node, const std::string& name) const;

    // Lookups by local name, whatever prefix the element carries: the first
    // element anywhere in the document (empty when none) ...
    XmlNode FindByLocalName(const std::string& localName) const;
    // ... and the first child element below `node`, of any prefix.
    XmlNode ChildByLocalName(XmlNode node, const std::string& localName) const;
    // All text below `node` as ChildText gives it ("" for an empty node).
    std::string Text(XmlNode node) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// An XML document written element by element. Text and attribute values
// are escaped as they are written ('<', '&', '>' and quotes), so no value
// can change the document's structure. Nodes are valid while the writer
// lives.
class XmlWriter {
  public:
    XmlWriter();
    ~XmlWriter();
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;

    // The document node: the parent of the root element.
    XmlNode Document();
    // Appends an element named `name` (prefix included) to `parent`.
    XmlNode AddElement(XmlNode parent, const std::string& name);
    void SetAttribute(XmlNode element, const std::string& name, const std::string& value);
    // Appends text to `element`.
    void AddText(XmlNode element, const std::string& text);
    // The document as UTF-8 text with the declaration
    // <?xml version="1.0" encoding="utf-8"?>, without indentation.
    std::string Text() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
