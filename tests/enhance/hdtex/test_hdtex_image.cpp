// Replacement image decode against the reference tools, and the limits.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>

#include "enhance/hdtex/hdtex_image.h"
#include "hdtex_test_util.h"

using namespace hdtest;

namespace {

// Returns the RGBA bytes, or an empty vector when the decoder refuses the file; the reason is lost
// unless the caller passes error. An empty result scores 1000 in max_difference, so a refusal
// can't pass as a close match.
std::vector<uint8_t> decode(const fs::path& p, std::string* error = nullptr) {
    const std::vector<uint8_t> data = read_file(p);
    DecodedTextureImage img;
    std::string e;
    if (!texture_image_decode(data.data(), data.size(), 64ull << 20, &img, &e)) {
        if (error) *error = e;
        return {};
    }
    EXPECT_EQ(img.rgba.size(), size_t(img.width) * img.height * 4);
    return img.rgba;
}

// The pixel rows of a PAM file as RGBA (dwebp -pam writes RGB_ALPHA).
std::vector<uint8_t> pam_pixels(const std::string& pam) {
    // The pixels begin right after the header's closing line, and 7 is the length of "ENDHDR\n".
    const size_t end = pam.find("ENDHDR\n");
    if (end == std::string::npos) return {};
    return std::vector<uint8_t>(pam.begin() + ptrdiff_t(end + 7), pam.end());
}

// RGB PNM pixel rows widened to RGBA with opaque alpha.
std::vector<uint8_t> ppm_as_rgba(const std::string& ppm) {
    size_t at = 0;
    int fields = 0;
    // The four fields are the magic, width, height and maximum value. A header comment would be
    // counted as fields, so the input must have none.
    while (fields < 4 && at < ppm.size()) {
        while (at < ppm.size() && std::isspace(uint8_t(ppm[at]))) at++;
        while (at < ppm.size() && !std::isspace(uint8_t(ppm[at]))) at++;
        fields++;
    }
    // Exactly one whitespace byte ends the header. Skipping more would swallow pixels whose value
    // happens to be a whitespace code.
    at++;
    std::vector<uint8_t> out;
    for (; at + 2 < ppm.size() + 0 && at + 3 <= ppm.size(); at += 3) {
        out.insert(out.end(), {uint8_t(ppm[at]), uint8_t(ppm[at + 1]), uint8_t(ppm[at + 2]), 255});
    }
    return out;
}

int max_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // 1000 is beyond the 255 two bytes can differ by, so a size mismatch or a pair of empty images
    // fails whatever the tolerance.
    if (a.size() != b.size() || a.empty()) return 1000;
    int worst = 0;
    for (size_t i = 0; i < a.size(); i++) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// A PNG header claiming w x h (the CRC kept right so only the size is odd).
std::vector<uint8_t> png_claiming(uint32_t w, uint32_t h) {
    std::vector<uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) png.push_back(uint8_t(v >> s));
    // Bit depth 8 and colour type 6 (RGBA), then default compression, filter and no interlacing.
    png.insert(png.end(), {8, 6, 0, 0, 0});
    // A chunk's CRC covers its type and data but not its length: 4 + 13 = 17 bytes, starting after
    // the 8-byte signature and the 4-byte length.
    const uint32_t crc = uint32_t(crc32(0, png.data() + 12, 17));
    for (int s = 24; s >= 0; s -= 8) png.push_back(uint8_t(crc >> s));
    // IEND follows at once with no IDAT, so the header can be probed but there are no pixels to
    // decode.
    png.insert(png.end(), {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
    return png;
}

}  // namespace

TEST(HdTexImage, PngVariantsEqualTheReferenceConversion) {
    TempDir dir;
    // Colour runs down the image and alpha across it, so swapped axes or channels show up. The
    // rotated gradient is 23x37, hence the "!" that forces it back to 37x23.
    const std::string src =
        "-size 37x23 gradient:'#ff2000-#0030c0' \\( -size 37x23 gradient:white-black -rotate 90 "
        "-resize 37x23! \\) -alpha off -compose copy_opacity -composite";
    struct Case {
        const char* name;
        const char* options;
        // Largest allowed difference per byte. 16-bit samples get 1 because narrowing can round or
        // truncate: 0x12F0 is 18 by its top byte but 19 when divided by 257 and rounded.
        int tolerance;
    } cases[] = {
        {"rgba8.png", "-depth 8 PNG32:", 0},
        {"rgba16.png", "-depth 16 PNG64:", 1},
        {"palette.png", "-colors 40 PNG8:", 0},
        {"grey_alpha.png", "-colorspace gray -define png:color-type=4 -depth 8 PNG:", 0},
        {"interlaced.png", "-interlace PNG -depth 8 PNG32:", 0},
        {"grey16.png", "-colorspace gray -alpha off -depth 16 PNG:", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir / c.name;
        int st = 0;
        // Each options string ends in a format prefix such as PNG32:, so the path must follow it
        // without a space.
        run("convert " + src + " " + c.options + q(p) + " 2>&1", &st);
        ASSERT_EQ(st, 0);
        // The reference is read back from the written file, not from the source gradient, so what
        // the 40-colour palette loses is lost on both sides.
        const std::string ref = run("convert " + q(p) + " -depth 8 rgba:-");
        const std::vector<uint8_t> want(ref.begin(), ref.end());
        std::string error;
        const std::vector<uint8_t> got = decode(p, &error);
        EXPECT_EQ(error, "");
        EXPECT_LE(max_difference(got, want), c.tolerance);
    }
}

TEST(HdTexImage, WebpEqualsDwebpAndJpegIsCloseToDjpeg) {
    TempDir dir;
    const fs::path png = dir / "src.png", ppm = dir / "src.ppm";
    run("convert -size 48x32 gradient:'#10a040-#f0f020' -alpha set -channel A -fx 'i/w' +channel PNG32:" + q(png));
    run("convert " + q(png) + " -alpha off " + q(ppm));
    for (const char* opts : {"-q 70", "-lossless", "-q 90 -alpha_q 50"}) {
        SCOPED_TRACE(opts);
        const fs::path webp = dir / "t.webp";
        int st = 0;
        run(std::string("cwebp -quiet ") + opts + " " + q(png) + " -o " + q(webp), &st);
        ASSERT_EQ(st, 0);
        const std::vector<uint8_t> want = pam_pixels(run("dwebp -quiet " + q(webp) + " -pam -o -"));
        const std::vector<uint8_t> got = decode(webp);
        // Were both decoders to fail, two empty vectors would compare equal below; requiring 6144
        // bytes rules that out.
        EXPECT_EQ(got.size(), 48u * 32u * 4u);
        EXPECT_TRUE(got == want);
    }
    // A JPEG is read by its bytes, whatever its name says.
    const fs::path jpeg = dir / "looks-like.png";
    run("cjpeg -quality 85 " + q(ppm) + " > " + q(jpeg));
    const std::vector<uint8_t> want = ppm_as_rgba(run("djpeg -pnm " + q(jpeg)));
    // JPEG decoders may round the inverse transform and colour conversion differently, so a small
    // difference is accepted here, unlike for WebP.
    EXPECT_LE(max_difference(decode(jpeg), want), 3);
}

TEST(HdTexImage, RefusalsNameTheirReason) {
    TempDir dir;
    const fs::path a = dir / "a.png", b = dir / "b.png", anim = dir / "anim.webp", wide = dir / "wide.png";
    run("convert -size 8x8 xc:red PNG32:" + q(a) + " && convert -size 8x8 xc:blue PNG32:" + q(b));
    run("img2webp -loop 0 -d 80 " + q(a) + " -d 80 " + q(b) + " -o " + q(anim) + " 2>/dev/null");
    // One pixel past the side limit, yet just 8193 * 4 = 32772 bytes decoded, so the budget can't
    // be what refuses it.
    run("convert -size 8193x1 xc:green PNG32:" + q(wide));
    // 8192x8192 keeps to the side limit but needs 256 MiB. 4096x4096 needs exactly 67108864 bytes,
    // which the cases below accept at that budget and refuse at one byte less.
    const std::vector<uint8_t> huge = png_claiming(8192, 8192), big = png_claiming(4096, 4096);
    // The JPEG's first segment claims 16 bytes but the data stops after three of them; the single
    // byte is too short to identify a format.
    const std::vector<uint8_t> jpeg7 = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J'}, one = {0x89};
    const std::vector<uint8_t> anim_bytes = read_file(anim), wide_bytes = read_file(wide);
    struct Case {
        const std::vector<uint8_t>* data;
        uint64_t budget;
        const char* error;
    } cases[] = {
        {&anim_bytes, 64ull << 20, "animated WebP texture images are unsupported"},
        {&wide_bytes, 64ull << 20, "texture image dimensions exceed 8192 pixels per side"},
        {&huge, 64ull << 20, "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
        {&big, 67108864, ""},
        {&big, 67108863, "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
        {&jpeg7, 64ull << 20, "malformed JPEG texture image header"},
        {&one, 64ull << 20, "texture image must be PNG, JPEG, or WebP"},
    };
    // Stops here if img2webp produced nothing usable; 12 bytes is just the RIFF header of a WebP
    // file.
    ASSERT_GT(anim_bytes.size(), 12u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        TextureImageProbe probe{};
        // Starts non-empty so that the accepted case, which expects "", proves that a successful
        // probe clears the old message.
        std::string error = "stale";
        const bool ok = texture_image_probe(c.data->data(), c.data->size(), c.budget, &probe, &error);
        EXPECT_EQ(ok, c.error[0] == 0);
        EXPECT_EQ(error, c.error);
        if (!ok) EXPECT_EQ(probe.width, 0u);
    }
    DecodedTextureImage img;
    std::string error;
    EXPECT_FALSE(texture_image_decode(nullptr, 0, 1, &img, &error));
    EXPECT_EQ(error, "texture image is empty");
    // These bytes passed the probe at the same budget, so this failure comes from the missing
    // pixel data and must leave no partial image behind.
    EXPECT_FALSE(texture_image_decode(big.data(), big.size(), 64ull << 20, &img, &error));
    EXPECT_EQ(error, "malformed PNG/JPEG texture image payload");
    EXPECT_TRUE(img.rgba.empty());
}

// A Huffman table of more than 256 codes, or a scan through a table never
// defined, is refused before the decoder sees it (it writes past its table or
// reads memory it never set otherwise), wherever the table stands;
// JPEGs whose tables fit, between progressive scans and behind restart
// markers too, still decode.
TEST(HdTexImage, JpegHuffmanTablesPastTheirSizeOrNeverDefinedAreRefused) {
    TempDir dir;
    const fs::path ppm = dir / "src.ppm";
    run("convert -size 24x16 gradient:'#2050c0-#e0e040' " + q(ppm));
    for (const char* opts : {"-quality 80", "-progressive", "-optimize -restart 1B", "-progressive -restart 2"}) {
        SCOPED_TRACE(opts);
        const fs::path jpeg = dir / "t.jpg";
        run(std::string("cjpeg ") + opts + " " + q(ppm) + " > " + q(jpeg));
        std::vector<uint8_t> bytes = read_file(jpeg);
        ASSERT_GT(bytes.size(), 100u);
        EXPECT_TRUE(texture_jpeg_tables_usable(bytes.data(), bytes.size()));
        EXPECT_EQ(decode(jpeg).size(), 24u * 16u * 4u);
        // The first scan naming tables 3, which no JPEG of cjpeg's defines.
        std::vector<uint8_t> undefined = bytes;
        // After the FF DA marker come two length bytes, the component count, and then per
        // component an id and a table byte, which puts the first table byte at i + 6. Its high
        // half picks the DC table and its low half the AC table.
        for (size_t i = 2; i + 6 < undefined.size(); i++)
            if (undefined[i] == 0xFF && undefined[i + 1] == 0xDA) {
                undefined[i + 6] = 0x33;
                break;
            }
        EXPECT_FALSE(texture_jpeg_tables_usable(undefined.data(), undefined.size()));
        // A sequential scan whose spectrum says DC alone still decodes AC
        // coefficients: an AC table never defined is refused there too.
        if (!std::strstr(opts, "progressive")) {
            std::vector<uint8_t> dc_only = bytes;
            for (size_t i = 2; i + 6 < dc_only.size(); i++)
                if (dc_only[i] == 0xFF && dc_only[i + 1] == 0xDA) {
                    // The spectrum start follows the component pairs: with three components it is
                    // at i + 11, and its end, zeroed below, at i + 12.
                    const size_t spectrum = i + 5 + 2 * size_t(dc_only[i + 4]);
                    ASSERT_LT(spectrum + 1, dc_only.size());
                    // DC table 0 stays valid and AC table 3 is undefined, so the AC reference
                    // alone must cause the refusal.
                    dc_only[i + 6] = 0x03;
                    dc_only[spectrum + 1] = 0;
                    break;
                }
            EXPECT_FALSE(texture_jpeg_tables_usable(dc_only.data(), dc_only.size()));
        }
        // The last table's code counts raised past 256.
        size_t at = 0;
        // Runs on without a break to keep the last match. In a progressive file that table can
        // stand after earlier scans, so a check that stopped at the first scan would miss it.
        for (size_t i = 2; i + 21 < bytes.size(); i++)
            if (bytes[i] == 0xFF && bytes[i + 1] == 0xC4) at = i;
        ASSERT_NE(at, 0u);
        // The 16 counts follow the marker, length and table id, 5 bytes in. Each becomes 32, so
        // the sum is 16 * 32 = 512 codes.
        for (size_t i = 0; i < 16; i++) bytes[at + 5 + i] = 0x20;
        TextureImageProbe probe{};
        std::string error;
        EXPECT_FALSE(texture_jpeg_tables_usable(bytes.data(), bytes.size()));
        EXPECT_FALSE(texture_image_probe(bytes.data(), bytes.size(), 64ull << 20, &probe, &error));
        EXPECT_EQ(error, "malformed JPEG texture image header");
    }
    // A table cut by the file's end counts the bytes that are there (the decoder reads zeros past it).
    const std::vector<uint8_t> cut = {0xFF, 0xD8, 0xFF, 0xC4, 0x63, 0xA9, 0x00, 0xFF, 0xD9};
    EXPECT_FALSE(texture_jpeg_tables_usable(cut.data(), cut.size()));
}
