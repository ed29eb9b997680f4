// Damaged and unusual inputs through the per-file conversion: what still reaches the handlers, the
// exit code, the log line that names the file, and whether -d keeps the input.
#include <filesystem>
#include <string>
#include <vector>

#include "app/exit_codes.h"
#include "input_reader_fixture.h"
#include "support/common/captured_stderr.h"

using inputtest::ReaderTest;

namespace {

const char kLatin1Declaration[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";

mdfw::BusFrame canFrame(int i) {
    mdfw::BusFrame frame;
    frame.timestamp = 0.001 * i;
    frame.busChannel = 1;
    frame.id = 0x100 + static_cast<uint64_t>(i);
    frame.dlc = 2;
    frame.dataLength = 2;
    frame.data = {static_cast<uint8_t>(i), 0xAB};
    return frame;
}

}  // namespace

class DamagedInputTest : public ReaderTest {
protected:
    int convert(const std::string& name) { return inputReaderConvertFile(reader, name, "out"); }
    bool kept(const std::string& name) const { return std::filesystem::exists(folder.file(name)); }
};

TEST_F(DamagedInputTest, CommentsDeclaredLatin1AreReadInThatEncoding) {
    mdfw::MdfWriter writer;
    writer.setHeaderComment(
        mdfw::Comment::md(kLatin1Declaration + mdfw::loggerHeaderCommentXml("Z\xE9RO", 3, 4)));
    mdfw::FileHistoryComment history;
    history.text = "cr\xE9\xE9 \xE0 l'atelier";
    writer.clearFileHistories();
    mdfw::MdfWriter::FileHistory entry;
    entry.comment = mdfw::Comment::md(kLatin1Declaration + mdfw::fileHistoryCommentXml(history));
    writer.addFileHistory(entry);
    auto& can = writer.addDataGroup().addGroup(mdfw::BusKind::CanDataFrame);
    can.addFrame(canFrame(0));
    can.addFrame(canFrame(1));
    folder.writeFile("a.mf4", writer.build());
    options.deleteConverted = 1;

    CapturedStderr captured;
    EXPECT_EQ(convert("a.mf4"), EXITCODE_OK) << captured.text();
    ASSERT_EQ(handler.newFiles.size(), 1u);
    EXPECT_EQ(handler.newFiles[0].file.serialNumber, "Z\xC3\xA9RO");
    EXPECT_EQ(handler.newFiles[0].file.session, 3u);
    EXPECT_EQ(handler.ids, (std::vector<uint32_t>{0x100, 0x101}));
    EXPECT_FALSE(kept("a.mf4"));  // a good file: converted and deleted
}
