/*
 * Builds a PDF in memory with libqpdf and then writes it so that it appears under its final name
 * only when complete. WritePdf calls assemble, which creates one image stream per page, a single
 * text font shared by every page that has words, the Info dictionary and, for PDF/A, an output
 * intent and an XMP packet. The image streams have no bytes of their own: they are registered with
 * one TPageBytes provider, which pulls each picture from its page only while QPDFWriter runs. For
 * that reason the `pages` vector must stay unchanged until the write ends. The result goes to a
 * hidden temporary file in the target's folder, which is flushed, synced and renamed over the
 * target, and then the folder itself is synced.
 */
#include "PdfDocument.h"

#include "Ocr.h"
#include "PdfInternal.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef QUADRATA_VERSION
// Used in the Producer string when the build defines no version of its own.
#define QUADRATA_VERSION "1"
#endif

namespace quadrata::pdf {

namespace fs = std::filesystem;
using Obj = QPDFObjectHandle;

namespace {

// An unreadable file and an empty one both give an empty vector, and callers treat empty as
// failure.
std::vector<std::uint8_t> readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return {};
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Hands each picture's bytes to the writer as it writes them, so that no
// copy of a page is made.
class TPageBytes : public Obj::StreamDataProvider {
public:
    // Keyed by the image stream's object id, so a second Add for the same id replaces the first.
    // Only a pointer is kept, so the page must outlive the write.
    void Add(QPDFObjGen og, const TPdfPage* page) { pages_[og] = page; }
    // Called by the writer when it reaches a registered image stream. at() throws for an id that
    // was never added, and a page held in memory goes out in a single write.
    void provideStreamData(QPDFObjGen const& og, Pipeline* pipeline) override {
        const TPdfPage* page = pages_.at(og);
        if (page->DataFile.empty()) {
            pipeline->write(page->Data.data(), page->Data.size());
        } else {
            // A file that stays where it is: copied through in blocks.
            std::FILE* f = std::fopen(page->DataFile.c_str(), "rb");
            if (!f)
                throw PdfError("'" + page->DataFile + "' cannot be read: " + std::strerror(errno));
            // The block is sized only on the first file, because later resizes to the same size
            // keep the buffer already allocated.
            block_.resize(256 * 1024);
            std::uint64_t total = 0;
            // Reading stops on the first zero return, which is either end of file or an error;
            // ferror below tells the two apart.
            for (std::size_t n; (n = std::fread(block_.data(), 1, block_.size(), f)) > 0; total += n)
                pipeline->write(block_.data(), n);
            const bool failed = std::ferror(f) != 0;
            std::fclose(f);
            // DataFileSize was taken when the page was made, so a file that shrank or grew since
            // then is caught. The throw leaves through w.write(), and WritePdf then removes the
            // temporary file.
            if (failed || total != page->DataFileSize)
                throw PdfError("'" + page->DataFile + "' changed or could not be read while the PDF was written");
        }
        // finish() must follow the last write so the writer knows the stream is complete.
        pipeline->finish();
    }

private:
    std::map<QPDFObjGen, const TPdfPage*> pages_;
    std::vector<unsigned char> block_; // one block for every file, allocated once
};

Obj name(const char* n) { return Obj::newName(n); }

Obj dictionary(std::initializer_list<std::pair<const char*, Obj>> entries) {
    Obj d = Obj::newDictionary();
    for (const auto& [key, value] : entries)
        d.replaceKey(key, value);
    return d;
}

Obj streamOf(QPDF& pdf, const std::string& data, std::initializer_list<std::pair<const char*, Obj>> entries) {
    Obj s = Obj::newStream(&pdf, data);
    for (const auto& [key, value] : entries)
        s.getDict().replaceKey(key, value);
    return s;
}

// Three decimal places, the same precision that the content stream's numbers use.
Obj realNumber(double v) { return Obj::newReal(v, 3); }

// The text layer's font: a composite font whose codes are UTF-16 code units
// (Identity-H with an identity ToUnicode map), all drawn by one empty glyph
// of the OCR engine's own glyph-less TrueType font, 500/1000 wide.
Obj textFont(QPDF& pdf) {
    // The font comes from the OCR data folder, and any read failure is reported as a PdfError.
    const std::string fontPath = OcrDataFolder() + "/pdf.ttf";
    const std::vector<std::uint8_t> ttf = readFile(fontPath);
    if (ttf.empty())
        throw PdfError("the text layer's font '" + fontPath + "' cannot be read (Debian package tesseract-ocr)");
    // /Length1 gives the length of the TrueType data before compression, which an embedded
    // TrueType font stream carries.
    Obj fontFile = streamOf(pdf, std::string(ttf.begin(), ttf.end()),
                            {{"/Length1", Obj::newInteger(std::int64_t(ttf.size()))}});
    // Every code is drawn with glyph 1.
    std::string gids(2 * 65536, '\0');
    // The map holds two big-endian bytes for each of the 65536 CIDs. Setting each odd (low) byte
    // to 1 maps every CID to glyph 1; for example, CID 0x0041 takes bytes 130 and 131, which
    // become 00 01.
    for (std::size_t i = 1; i < gids.size(); i += 2)
        gids[i] = 1;
    // The font box is kTextGlyphWidth wide and 1000 high, with ascent 1000 and descent 0, so a
    // glyph rises from the baseline to the full type size.
    Obj descriptor = pdf.makeIndirectObject(dictionary({
        {"/Type", name("/FontDescriptor")},
        {"/FontName", name("/GlyphLessFont")},
        {"/Flags", Obj::newInteger(5)},
        {"/FontBBox", Obj::newArray(std::vector<Obj>{Obj::newInteger(0), Obj::newInteger(0),
                                                     Obj::newInteger(kTextGlyphWidth), Obj::newInteger(1000)})},
        {"/ItalicAngle", Obj::newInteger(0)},
        {"/Ascent", Obj::newInteger(1000)},
        {"/Descent", Obj::newInteger(0)},
        {"/CapHeight", Obj::newInteger(1000)},
        {"/StemV", Obj::newInteger(80)},
        {"/FontFile2", fontFile},
    }));
    // /DW gives every CID the width kTextGlyphWidth without a /W array. It must agree with the
    // advance that the text layer uses to stretch words, or the invisible text would drift off its
    // words.
    Obj cidFont = pdf.makeIndirectObject(dictionary({
        {"/Type", name("/Font")},
        {"/Subtype", name("/CIDFontType2")},
        {"/BaseFont", name("/GlyphLessFont")},
        {"/CIDSystemInfo", dictionary({{"/Registry", Obj::newString("Adobe")},
                                       {"/Ordering", Obj::newString("Identity")},
                                       {"/Supplement", Obj::newInteger(0)}})},
        {"/FontDescriptor", descriptor},
        {"/DW", Obj::newInteger(kTextGlyphWidth)},
        {"/CIDToGIDMap", streamOf(pdf, gids, {})},
    }));
    // With Identity-H each two-byte code is its CID. The ToUnicode map returns every code as the
    // same UTF-16 unit, so copied text equals what TextCodes produced.
    return pdf.makeIndirectObject(dictionary({
        {"/Type", name("/Font")},
        {"/Subtype", name("/Type0")},
        {"/BaseFont", name("/GlyphLessFont")},
        {"/Encoding", name("/Identity-H")},
        {"/DescendantFonts", Obj::newArray(std::vector<Obj>{cidFont})},
        {"/ToUnicode", streamOf(pdf, IdentityUnicodeMap(), {})},
    }));
}

// The four markup characters are escaped, and control bytes other than tab and newline are
// dropped, since XML 1.0 does not allow them. Bytes from 0x80 up pass through unchanged, which
// keeps UTF-8 intact.
std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n')
                out += c;
        }
    }
    return out;
}

// The XMP packet of a PDF/A document: its conformance and the same title,
// author, dates and programs as the Info dictionary.
std::string xmpPacket(const TPdfInfo& info, const std::string& producer, const std::string& isoDate) {
    // The title and author are written only when non-empty, the same rule the Info dictionary
    // follows. The dates come from the same moment as the Info dates, so the two agree.
    std::string x = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                    "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\""
                    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
                    " xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
                    "<pdfaid:part>2</pdfaid:part>\n<pdfaid:conformance>B</pdfaid:conformance>\n";
    if (!info.Title.empty())
        x += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + xmlEscaped(info.Title) +
             "</rdf:li></rdf:Alt></dc:title>\n";
    if (!info.Author.empty())
        x += "<dc:creator><rdf:Seq><rdf:li>" + xmlEscaped(info.Author) + "</rdf:li></rdf:Seq></dc:creator>\n";
    x += "<xmp:CreateDate>" + isoDate + "</xmp:CreateDate>\n<xmp:ModifyDate>" + isoDate + "</xmp:ModifyDate>\n";
    x += "<xmp:CreatorTool>" + xmlEscaped(info.Creator) + "</xmp:CreatorTool>\n";
    x += "<pdf:Producer>" + xmlEscaped(producer) + "</pdf:Producer>\n";
    x += "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>\n";
    return x;
}

// Builds the document in `pdf`; `bytes` hands out the pictures while it is written.
void assemble(QPDF& pdf, const std::vector<TPdfPage>& pages, const TPdfInfo& info,
              const std::shared_ptr<TPageBytes>& bytes) {
    // An empty list is refused before any object is created.
    if (pages.empty())
        throw PdfError("no page to write");
    // Starts a fresh document with a catalog and a page tree, to which every object below is
    // added.
    pdf.emptyPDF();
    QPDFPageDocumentHelper pageHelper(pdf);

    // The font is made at most once, and only if some page has words, so a document without text
    // embeds no font. All pages share the one indirect object.
    Obj font;
    for (const TPdfPage& page : pages)
        if (!page.Words.empty() && !font.isInitialized())
            font = textFont(pdf);

    for (const TPdfPage& page : pages) {
        // The !(x > 0) form also rejects NaN sizes in points.
        if (page.Width <= 0 || page.Height <= 0 || !(page.WidthPt > 0) || !(page.HeightPt > 0) ||
            (page.Data.empty() && page.DataFile.empty()))
            throw PdfError("a page has no picture or no size");
        // Readers refuse pages beyond 14400 points (200 inches) a side.
        if (page.WidthPt > 14400 || page.HeightPt > 14400)
            throw PdfError("a page of " + std::to_string(int(page.WidthPt / 72 * 25.4)) + " x " +
                           std::to_string(int(page.HeightPt / 72 * 25.4)) +
                           " mm is larger than PDF readers show (5080 mm a side)");
        // The stream starts empty. replaceStreamData then names the provider and the filter the
        // bytes already carry, with no decode parameters, so the writer copies the bytes without
        // re-encoding them.
        Obj image = Obj::newStream(&pdf);
        image.replaceStreamData(bytes, name(page.Coding == TImageCoding::Jpeg ? "/DCTDecode" : "/FlateDecode"),
                                Obj::newNull());
        // The pointer is into the caller's vector, which is why that vector must not be changed
        // until the write has finished.
        bytes->Add(image.getObjGen(), &page);
        Obj imageDict = image.getDict();
        imageDict.replaceKey("/Type", name("/XObject"));
        imageDict.replaceKey("/Subtype", name("/Image"));
        imageDict.replaceKey("/Width", Obj::newInteger(page.Width));
        imageDict.replaceKey("/Height", Obj::newInteger(page.Height));
        // Page builders only ever produce 1 or 3 components, so anything other than 1 is treated
        // as RGB.
        imageDict.replaceKey("/ColorSpace", name(page.Components == 1 ? "/DeviceGray" : "/DeviceRGB"));
        imageDict.replaceKey("/BitsPerComponent", Obj::newInteger(8));

        // The names Im0 and F1 must match those passed to PageContent below.
        Obj resources = dictionary({{"/XObject", dictionary({{"/Im0", image}})}});
        if (!page.Words.empty())
            resources.replaceKey("/Font", dictionary({{"/F1", font}}));
        Obj pageDict = pdf.makeIndirectObject(dictionary({
            {"/Type", name("/Page")},
            {"/MediaBox", Obj::newArray(std::vector<Obj>{Obj::newInteger(0), Obj::newInteger(0),
                                                         realNumber(page.WidthPt), realNumber(page.HeightPt)})},
            {"/Resources", resources},
            {"/Contents", Obj::newStream(&pdf, PageContent(page, "Im0", "F1"))},
        }));
        // Passing false appends the page at the end, which keeps the order of `pages`.
        pageHelper.addPage(QPDFPageObjectHelper(pageDict), false);
    }

    // One timestamp serves the creation date, the modification date and the XMP dates.
    const QUtil::QPDFTime now = QUtil::get_current_qpdf_time();
    const std::string producer = std::string("Quadrata ") + QUADRATA_VERSION + " with libqpdf " + QPDF::QPDFVersion();
    Obj infoDict = pdf.makeIndirectObject(Obj::newDictionary());
    if (!info.Title.empty())
        infoDict.replaceKey("/Title", Obj::newUnicodeString(info.Title));
    if (!info.Author.empty())
        infoDict.replaceKey("/Author", Obj::newUnicodeString(info.Author));
    infoDict.replaceKey("/Creator", Obj::newUnicodeString(info.Creator));
    infoDict.replaceKey("/Producer", Obj::newUnicodeString(producer));
    // The dates are PDF date strings rather than Unicode text, so they go in as plain strings.
    infoDict.replaceKey("/CreationDate", Obj::newString(QUtil::qpdf_time_to_pdf_time(now)));
    infoDict.replaceKey("/ModDate", Obj::newString(QUtil::qpdf_time_to_pdf_time(now)));
    pdf.getTrailer().replaceKey("/Info", infoDict);

    // SrgbProfile throws when no profile is installed, so PDF/A fails here before anything is
    // written. /N 3 declares the profile's three colour components.
    if (info.PdfA) {
        Obj root = pdf.getRoot();
        const std::vector<std::uint8_t> icc = SrgbProfile();
        Obj profile = streamOf(pdf, std::string(icc.begin(), icc.end()), {{"/N", Obj::newInteger(3)}});
        root.replaceKey("/OutputIntents",
                        Obj::newArray(std::vector<Obj>{dictionary({
                            {"/Type", name("/OutputIntent")},
                            {"/S", name("/GTS_PDFA1")},
                            {"/OutputConditionIdentifier", Obj::newString("sRGB IEC61966-2.1")},
                            {"/Info", Obj::newString("sRGB IEC61966-2.1")},
                            {"/DestOutputProfile", profile},
                        })}));
        root.replaceKey("/Metadata", streamOf(pdf, xmpPacket(info, producer, QUtil::qpdf_time_to_iso8601(now)),
                                              {{"/Type", name("/Metadata")}, {"/Subtype", name("/XML")}}));
    }
}

// Decode level none makes DCT and Flate pictures pass through as they are. Compression then
// applies to the streams that carry no filter, such as the content streams, the font, the glyph
// map and the CMap.
void configure(QPDFWriter& w, const TPdfInfo& info) {
    // Pictures go out as they came (a JPEG's own bytes, the page's own
    // zlib data); the drawing instructions and font tables are compressed.
    w.setDecodeLevel(qpdf_dl_none);
    w.setCompressStreams(true);
    // Generated object streams need PDF 1.5, which is the minimum version set for ordinary output.
    w.setObjectStreamMode(qpdf_o_generate);
    w.setMinimumPDFVersion(info.PdfA ? "1.7" : "1.5");
}

// An atomic counter, so that concurrent writes in one process get distinct temporary names; the
// process id in the name separates processes.
std::atomic<unsigned> gTempCounter{0};

[[noreturn]] void fail(const std::string& fileName, const std::string& why) {
    throw PdfError("the PDF '" + fileName + "' cannot be written: " + why);
}

} // namespace

// The error_code overloads make filesystem failures read as false rather than throw, so a path
// that cannot be inspected counts as missing.
void CheckPdfPath(const std::string& fileName, bool replace) {
    std::error_code ec;
    if (fileName.empty())
        throw PdfError("no PDF file name");
    const fs::path path(fileName);
    if (fs::is_directory(path, ec))
        throw PdfError("the PDF '" + fileName + "' is a folder");
    if (fs::exists(path, ec) && !replace)
        throw PdfError("the PDF '" + fileName + "' exists (use --force to replace it)");
    // A bare file name has an empty parent, so the current folder is used, the same rule WritePdf
    // follows.
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    if (!fs::is_directory(folder, ec))
        fail(fileName, "the folder '" + folder.string() + "' does not exist");
    // mkstemp replaces the X's and creates the file. Success proves a new file can be made in the
    // folder, and the probe is removed at once.
    std::string probe = (folder / ".quadrata-probe-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        fail(fileName, std::strerror(errno));
    ::close(fd);
    ::unlink(probe.c_str());
}

std::vector<std::uint8_t> SrgbProfile() {
    // The first of these paths whose file is larger than 128 bytes wins. Missing files and smaller
    // ones are skipped.
    for (const char* path : {"/usr/share/color/icc/colord/sRGB.icc", "/usr/share/color/icc/sRGB.icc",
                             "/usr/share/color/icc/ghostscript/srgb.icc"}) {
        std::vector<std::uint8_t> icc = readFile(path);
        if (icc.size() > 128)
            return icc;
    }
    throw PdfError("PDF/A needs an sRGB colour profile, and none is installed (Debian package colord-data)");
}

// Errors from libqpdf while building are rethrown as PdfError, while a PdfError passes through
// unchanged. `bytes` is also held by each image stream.
void WritePdf(const std::string& fileName, const std::vector<TPdfPage>& pages, const TPdfInfo& info) {
    QPDF pdf;
    auto bytes = std::make_shared<TPageBytes>();
    try {
        assemble(pdf, pages, info, bytes);
    } catch (const PdfError&) {
        throw;
    } catch (const std::exception& e) {
        throw PdfError(std::string("the PDF cannot be made: ") + e.what());
    }

    // A hidden file beside the target, renamed over it once on disk.
    const fs::path target(fileName);
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::string tempName;
    int fd = -1;
    // Up to 100 names are tried. For example, target out/book.pdf, process 4242 and counter 0 give
    // out/.book.pdf.4242-0.tmp. O_EXCL makes a taken name fail with EEXIST and move on to the next
    // counter, and any other error stops at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tempName = (folder / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "-" +
                              std::to_string(gTempCounter++) + ".tmp"))
                       .string();
        fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            fail(fileName, std::strerror(errno));
    }
    // All 100 names were taken.
    if (fd < 0)
        fail(fileName, std::strerror(EEXIST));
    // On success the FILE owns the descriptor; on failure the descriptor is still open, so it is
    // closed here.
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        ::unlink(tempName.c_str());
        fail(fileName, std::strerror(errno));
    }
    try {
        // The false argument leaves the file open after writing, so the code below can flush, sync
        // and close it itself.
        QPDFWriter w(pdf, tempName.c_str(), file, false);
        configure(w, info);
        w.write();
    } catch (const std::exception& e) {
        // The temporary file is removed, so the target, if any, is left as it was.
        std::fclose(file);
        ::unlink(tempName.c_str());
        fail(fileName, e.what());
    }
    // Data must be on disk before the rename. errno is saved before fclose can overwrite it.
    const bool flushed = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    const int flushError = errno;
    if (std::fclose(file) != 0 || !flushed) {
        ::unlink(tempName.c_str());
        // If flushing succeeded, the failure came from fclose and errno is current; otherwise the
        // saved error is reported.
        fail(fileName, std::strerror(flushed ? errno : flushError));
    }
    // The temporary file lies in the target's own folder, so the rename replaces the target in one
    // step.
    if (::rename(tempName.c_str(), fileName.c_str()) != 0) {
        const int e = errno;
        ::unlink(tempName.c_str());
        fail(fileName, std::strerror(e));
    }
    // Syncing the folder makes the rename itself durable. Failure here is ignored, because the
    // file is already in place.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace quadrata::pdf
