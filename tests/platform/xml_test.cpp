/*
 * Checks XmlDocument: LoadXml or Load parses text or a file, SelectSingleNode returns the first
 * element with a name at any depth, and ChildCount and ChildText read that node's direct children.
 * A failed load empties the document, so nothing can be selected afterwards.
 */
#include "platform/xml.h"

#include <gtest/gtest.h>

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
    platform::XmlNode response = document.SelectSingleNode("Response");
    ASSERT_TRUE(response);
    EXPECT_EQ(document.ChildCount(response), 4);  // comment and three elements
    EXPECT_EQ(document.ChildText(response, "Result"), "0");
    // Entities and CDATA are decoded and joined into one text, so &amp; gives & and the CDATA
    // section gives <c> unparsed.
    EXPECT_EQ(document.ChildText(response, "RespMSG"), "A & B <c>");
    // The Inner child's x comes before Nested's own y, so ChildText collects the text of
    // descendants in document order.
    EXPECT_EQ(document.ChildText(response, "Nested"), "xy");
    EXPECT_EQ(document.ChildText(response, "Missing"), "");
    EXPECT_FALSE(document.SelectSingleNode("Missing"));
    // A name that does not parse as a selector gives an empty node, the same as a missing name.
    EXPECT_FALSE(document.SelectSingleNode("[bad"));
    // A default node is accepted and reads as having no children and no text.
    EXPECT_EQ(document.ChildCount(platform::XmlNode()), 0);
    EXPECT_EQ(document.ChildText(platform::XmlNode(), "Result"), "");
}

TEST(XmlDocumentTest, MalformedTextFailsAndLeavesAnEmptyDocument) {
    XmlDocument document;
    ASSERT_TRUE(document.LoadXml("<Response><Result>0</Result></Response>"));
    // The failed load also throws away the document loaded before it, as the next select shows.
    EXPECT_FALSE(document.LoadXml("<Response><Result>0</Result>"));
    EXPECT_FALSE(document.SelectSingleNode("Response"));
    EXPECT_FALSE(document.LoadXml(""));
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
