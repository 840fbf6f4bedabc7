// The record lines: one JSON object each, and every byte of outside text kept as one code point.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "dispatch/record.h"

namespace dispatchsim {
namespace {

TEST(SimRecord, EveryLineIsAJsonObjectThatKeepsEveryByte) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    Record r("message");
    r.set("text", all).set("n", 7).set("ok", false).setNull("unit").set("n", 8);
    std::string line = r.json(1234);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
    QJsonObject o = doc.object();
    EXPECT_EQ(o["t"].toInt(), 1234);
    EXPECT_EQ(o["ev"].toString(), "message");
    EXPECT_EQ(o["n"].toInt(), 8);  // a field set twice keeps its place and its last value
    EXPECT_EQ(o["ok"].toBool(true), false);
    EXPECT_TRUE(o["unit"].isNull());
    QString text = o["text"].toString();
    ASSERT_EQ(text.size(), 256);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(text[b].unicode(), b);
    EXPECT_EQ(r.number("n"), 8);
    EXPECT_FALSE(r.text("n"));
    EXPECT_EQ(Record("x").json(), "{\"ev\":\"x\"}");
}

}  // namespace
}  // namespace dispatchsim
