// The whole of a file, read in one piece. Test units are compiled without optimisation, where a
// stream iterator costs a few calls per byte: a few megabytes of rendered sound took seconds.
// Test code only.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace kel::test {

// The file's bytes in a container of bytes (std::string by default); empty when the file cannot
// be read. A file that cannot tell its size (a pipe) is read to its end all the same.
template <typename Bytes = std::string>
Bytes readWholeFile(const std::string& path) {
    Bytes bytes;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return bytes;
    const std::streamoff size = in.tellg();
    in.seekg(0);
    if (size > 0) {
        bytes.resize(size_t(size));
        in.read(reinterpret_cast<char*>(bytes.data()), size);
        bytes.resize(size_t(in.gcount()));
        if (in.peek() == std::char_traits<char>::eof()) return bytes;
        in.clear();
    }
    std::string rest{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

} // namespace kel::test
