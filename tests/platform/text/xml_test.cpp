/*
 * Exercises XmlDocument, which parses text or a file and answers queries by element name or by
 * local name. It also exercises XmlWriter, which builds a document and serialises it. Queries take
 * the node handle that SelectSingleNode or FindByLocalName returns. An empty XmlNode given to
 * ChildCount, ChildText or Text gives zero or empty text. A failed load clears the document loaded
 * before it, and nesting deeper than kXmlMaxDepth is refused, also on a thread with a 1 MB stack.
 */
#include "platform/text/xml.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "tests/support/testsupport.h"

namespace {

using platform::XmlDocument;

TEST(XmlDocumentTest, SelectsTheFirstElementAnywhereAndReadsItsChildren) {
    XmlDocument document;
    ASSERT_TRUE(
        document.LoadXml("<?xml version=\"1.0\"?>\n<Envelope xmlns=\"urn:x\"><Body>\n"
                         "  <Response>\n    <!-- note -->\n    <Result>0</Result>\n"
                         "    <RespMSG>A &amp; B <![CDATA[<c>]]></RespMSG>\n"
                         "    <Nested><Inner>x</Inner>y</Nested>\n  </Response>\n"
                         "  <Response><Result>1</Result></Response>\n</Body></Envelope>"));
    // SelectSingleNode takes the first Response in document order below the root, so the second
    // Response, with Result 1, is not the one returned.
    platform::XmlNode response = document.SelectSingleNode("Response");
    ASSERT_TRUE(response);
    EXPECT_EQ(document.ChildCount(response), 4);  // comment and three elements
    EXPECT_EQ(document.ChildText(response, "Result"), "0");
    // The entity and the CDATA section both join the text: &amp; becomes & and the CDATA content
    // is kept as written.
    EXPECT_EQ(document.ChildText(response, "RespMSG"), "A & B <c>");
    // A child's text includes the text of its descendants, in order.
    EXPECT_EQ(document.ChildText(response, "Nested"), "xy");
    EXPECT_EQ(document.ChildText(response, "Missing"), "");
    EXPECT_FALSE(document.SelectSingleNode("Missing"));
    // An invalid query gives an empty node, the same as no match.
    EXPECT_FALSE(document.SelectSingleNode("[bad"));
    EXPECT_EQ(document.ChildCount(platform::XmlNode()), 0);
    EXPECT_EQ(document.ChildText(platform::XmlNode(), "Result"), "");
}

TEST(XmlDocumentTest, MalformedTextFailsAndLeavesAnEmptyDocument) {
    XmlDocument document;
    ASSERT_TRUE(document.LoadXml("<Response><Result>0</Result></Response>"));
    // This text leaves Response unclosed. Its failure also drops the document from the earlier
    // load, as the next query shows.
    EXPECT_FALSE(document.LoadXml("<Response><Result>0</Result>"));
    EXPECT_FALSE(document.SelectSingleNode("Response"));
    EXPECT_FALSE(document.LoadXml(""));
}

TEST(XmlDocumentTest, LocalNamesWhateverThePrefix) {
    XmlDocument document;
    ASSERT_TRUE(document.LoadXml(
        "<s:Envelope xmlns:s=\"urn:s\"><s:Body><OpResponse xmlns:r=\"urn:r\"><r:OpResult>"
        "<r:Success>1</r:Success><Message>a<b>c</b></Message></r:OpResult></OpResponse>"
        "</s:Body></s:Envelope>"));
    platform::XmlNode result = document.FindByLocalName("OpResult");
    ASSERT_TRUE(result);
    EXPECT_EQ(document.Text(document.ChildByLocalName(result, "Success")), "1");
    // Message's text joins its child b's "c" after its own "a", giving "ac".
    EXPECT_EQ(document.Text(document.ChildByLocalName(result, "Message")), "ac");
    EXPECT_FALSE(document.ChildByLocalName(result, "Body"));  // children only
    EXPECT_FALSE(document.FindByLocalName("Missing"));
    EXPECT_EQ(document.Text(platform::XmlNode()), "");
}

std::string Nested(int levels, const std::string& inner) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "<a>";
    text += inner;
    for (int i = 0; i < levels; ++i) text += "</a>";
    return text;
}

TEST(XmlDocumentTest, NestingPastTheLimitIsRefused) {
    XmlDocument document;
    // Exactly kXmlMaxDepth levels load, and the comment in the innermost element adds nothing to
    // the text.
    ASSERT_TRUE(document.LoadXml(Nested(platform::kXmlMaxDepth, "<!-- c -->t")));
    EXPECT_EQ(document.Text(document.SelectSingleNode("a")), "t");
    EXPECT_TRUE(document.FindByLocalName("a"));
    // Deep branches after a shallow one, and siblings on the way back up.
    ASSERT_TRUE(
        document.LoadXml("<r><x/>" + Nested(platform::kXmlMaxDepth - 2, "<b/>") + "<y>z</y></r>"));
    EXPECT_EQ(document.ChildText(document.SelectSingleNode("r"), "y"), "z");
    EXPECT_FALSE(document.LoadXml(Nested(platform::kXmlMaxDepth + 1, "")));
    // Here r, kXmlMaxDepth - 1 levels of a and then b come to one level past the limit.
    EXPECT_FALSE(document.LoadXml("<r><x/>" + Nested(platform::kXmlMaxDepth - 1, "<b/>") + "</r>"));
    EXPECT_FALSE(document.SelectSingleNode("r")) << "a refused load leaves an empty document";
}

// A SOAP answer 10,000 levels deep read on a worker thread's 1 MB stack:
// refused, and the thread returns.
TEST(XmlDocumentTest, ADeepAnswerOnASmallStackIsRefusedWithoutCrashing) {
    struct Job {
        std::string text;
        bool loaded = true;
        std::string found = "unset";
    } job;
    // Ten thousand levels is far past kXmlMaxDepth. The test passes only if the load is refused
    // without using up the 1 MB stack set below.
    job.text = "<soap:Envelope xmlns:soap=\"urn:s\"><soap:Body><ACHDebitResponse>" +
               Nested(10000, "<ACHDebitResult/>") +
               "</ACHDebitResponse></soap:Body></soap:Envelope>";
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 1 << 20), 0);
    pthread_t thread;
    // A lambda with no captures converts to the plain function pointer that pthread_create needs.
    // The Job travels through the void* argument.
    auto run = [](void* argument) -> void* {
        Job& job = *static_cast<Job*>(argument);
        XmlDocument document;
        job.loaded = document.LoadXml(job.text);
        job.found = document.Text(document.FindByLocalName("ACHDebitResult"));
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &job), 0);
    // Joining before reading job makes the worker's writes visible and keeps job alive for the
    // whole thread.
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);
    EXPECT_FALSE(job.loaded);
    // found starts as "unset", so empty text proves that the query ran against the emptied
    // document.
    EXPECT_EQ(job.found, "");
}

TEST(XmlWriterTest, ValuesAreEscapedAndReadBackUnchanged) {
    platform::XmlWriter writer;
    platform::XmlNode root = writer.AddElement(writer.Document(), "p:Root");
    writer.SetAttribute(root, "xmlns:p", "urn:\"x\"&<y>");
    writer.AddText(writer.AddElement(root, "Name"), "A&B <C> \"q\"");
    writer.AddElement(root, "Empty");
    const std::string text = writer.Text();
    // rfind at position 0 checks that the text starts with the declaration, followed directly by
    // the root.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?><p:Root", 0), 0u) << text;
    // In text, &, < and > are escaped while the quotes stay as written.
    EXPECT_NE(text.find("<Name>A&amp;B &lt;C&gt; \"q\"</Name>"), std::string::npos) << text;
    XmlDocument document;
    ASSERT_TRUE(document.LoadXml(text));
    // Reading the writer's output back gives the original value, which shows that escaping and
    // parsing match.
    EXPECT_EQ(document.ChildText(document.SelectSingleNode("p:Root"), "Name"), "A&B <C> \"q\"");
    EXPECT_TRUE(document.FindByLocalName("Empty"));
}

class XmlFileTest : public testsupport::TempDirTest {};

TEST_F(XmlFileTest, LoadsAFile) {
    testsupport::WriteFileBytes(PathOf("answer.xml"), "<Response><Result>5</Result></Response>");
    XmlDocument document;
    ASSERT_TRUE(document.Load(PathOf("answer.xml")));
    EXPECT_EQ(document.ChildText(document.SelectSingleNode("Response"), "Result"), "5");
    EXPECT_FALSE(document.Load(PathOf("missing.xml")));
}

}  // namespace
