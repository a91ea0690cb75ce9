// The RTF reader on any bytes: the plain-text reader and the rich one must end without harm, and
// what the rich reader made must survive the writer: reading our own RTF of a document gives the
// same document (runs without a known font come back in the writer's default font).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "text/rtf.h"

namespace {

// Runs without a font take the writer's default one, and then may merge with their neighbours.
rtf::Document withDefaultFont(rtf::Document d) {
    for (rtf::Paragraph& p : d.paragraphs) {
        std::vector<rtf::Run> runs;
        for (rtf::Run& r : p.runs) {
            if (r.format.font.isEmpty()) r.format.font = QStringLiteral("Helvetica");
            if (!runs.empty() && runs.back().format == r.format)
                runs.back().text += r.text;
            else
                runs.push_back(r);
        }
        p.runs = std::move(runs);
    }
    return d;
}

bool same(const rtf::Document& a, const rtf::Document& b) {
    if (a.paragraphs.size() != b.paragraphs.size()) return false;
    for (std::size_t i = 0; i < a.paragraphs.size(); ++i) {
        const rtf::Paragraph& p = a.paragraphs[i];
        const rtf::Paragraph& q = b.paragraphs[i];
        if (p.alignment != q.alignment || p.runs.size() != q.runs.size()) return false;
        for (std::size_t j = 0; j < p.runs.size(); ++j)
            if (p.runs[j].text != q.runs[j].text || p.runs[j].format != q.runs[j].format)
                return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)rtf::toPlainText(bytes);
    const rtf::Document once = withDefaultFont(rtf::read(bytes));
    const QByteArray written = rtf::write(once);
    for (char c : written)
        if (uchar(c) >= 0x80) std::abort(); // our RTF stays 7-bit
    if (!same(once, rtf::read(written))) std::abort();
    return 0;
}
