// The shared library exports its two entry points and nothing else, under a
// name that carries the major version of its interface.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// The ELF file's bytes, with bounds-checked views of its tables.
class CElfImage {
  public:
    explicit CElfImage(const std::string& path) {
        std::ifstream file(path, std::ios::binary | std::ios::ate);
        // Opened at its end, the file tells its size here; a file that could not be opened gives
        // -1, m_bytes stays empty and IsElf64 says no.
        const std::streamoff size = file.tellg();
        if (size <= 0) {
            return;
        }
        m_bytes.resize(static_cast<std::size_t>(size));
        file.seekg(0);
        file.read(m_bytes.data(), size);
    }

    bool IsElf64() const {
        return m_bytes.size() >= sizeof(Elf64_Ehdr) &&
               std::memcmp(m_bytes.data(), ELFMAG, SELFMAG) == 0 && m_bytes[EI_CLASS] == ELFCLASS64;
    }

    template <class T>
    bool Read(uint64_t offset, T& out) const {
        // Checking the offset first keeps the subtraction from wrapping, and no sum is formed that
        // a huge offset could overflow. In a 100-byte file a 64-byte header at offset 40 is
        // refused, as 60 bytes are left.
        if (offset > m_bytes.size() || m_bytes.size() - offset < sizeof(T)) {
            return false;
        }
        std::memcpy(&out, m_bytes.data() + offset, sizeof(T));
        return true;
    }

    std::vector<Elf64_Shdr> Sections() const {
        Elf64_Ehdr header{};
        std::vector<Elf64_Shdr> sections;
        if (!Read(0, header)) {
            return sections;
        }
        for (uint16_t i = 0; i < header.e_shnum; ++i) {
            Elf64_Shdr section{};
            if (!Read(header.e_shoff + uint64_t{i} * header.e_shentsize, section)) {
                // The sh_link values are indexes into this list, so it is given whole or not at
                // all.
                return {};
            }
            sections.push_back(section);
        }
        return sections;
    }

    std::string String(const Elf64_Shdr& table, uint64_t index) const {
        std::string text;
        // The index counts from the table's start. The text ends at its zero byte, or at the end
        // of the table or the file if that comes first.
        for (uint64_t at = table.sh_offset + index;
             at < m_bytes.size() && at < table.sh_offset + table.sh_size && m_bytes[at] != '\0';
             ++at) {
            text.push_back(m_bytes[at]);
        }
        return text;
    }

    // Names of the symbols the dynamic symbol table defines for others.
    std::set<std::string> DefinedDynamicSymbols() const {
        const std::vector<Elf64_Shdr> sections = Sections();
        std::set<std::string> names;
        for (const Elf64_Shdr& table : sections) {
            // A symbol table's sh_link is the section index of its string table and is used as a
            // subscript below, so a value out of range rules the table out.
            if (table.sh_type != SHT_DYNSYM || table.sh_link >= sections.size()) {
                continue;
            }
            for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= table.sh_size;
                 at += sizeof(Elf64_Sym)) {
                Elf64_Sym symbol{};
                if (!Read(table.sh_offset + at, symbol)) {
                    break;
                }
                const unsigned binding = ELF64_ST_BIND(symbol.st_info);
                // Undefined entries are what the library imports, local ones are not visible to
                // others, and the table's first entry has no name.
                if (symbol.st_shndx == SHN_UNDEF || binding == STB_LOCAL || symbol.st_name == 0) {
                    continue;
                }
                names.insert(String(sections[table.sh_link], symbol.st_name));
            }
        }
        return names;
    }

    std::string SoName() const {
        const std::vector<Elf64_Shdr> sections = Sections();
        for (const Elf64_Shdr& table : sections) {
            if (table.sh_type != SHT_DYNAMIC || table.sh_link >= sections.size()) {
                continue;
            }
            for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= table.sh_size;
                 at += sizeof(Elf64_Dyn)) {
                Elf64_Dyn entry{};
                // For DT_SONAME the value is an offset into the string table that sh_link names,
                // not an address.
                if (Read(table.sh_offset + at, entry) && entry.d_tag == DT_SONAME) {
                    return String(sections[table.sh_link], entry.d_un.d_val);
                }
            }
        }
        return "";
    }

  private:
    std::vector<char> m_bytes;
};

TEST(SharedLibraryExports, OnlyTheFactoryAndTheDestroyerAreExported) {
    const CElfImage image(ROOK_SHARED_LIBRARY_PATH);
    ASSERT_TRUE(image.IsElf64()) << ROOK_SHARED_LIBRARY_PATH;

    // The names are mangled: 15 and 20 are the lengths of the class and method names, v stands for
    // no parameters and RS_ for a reference to the class.
    const std::set<std::string> expected = {
        "_ZN15CRookCffexMdApi20CreateRookCffexMdApiEv",     // CreateRookCffexMdApi()
        "_ZN15CRookCffexMdApi21DestroyRookCffexMdApiERS_",  // DestroyRookCffexMdApi(CRookCffexMdApi&)
    };
    // Whole sets are compared, so an extra export fails the test as much as a missing one.
    EXPECT_EQ(image.DefinedDynamicSymbols(), expected);
}

TEST(SharedLibraryExports, NameCarriesTheMajorInterfaceVersion) {
    const CElfImage image(ROOK_SHARED_LIBRARY_PATH);
    EXPECT_EQ(image.SoName(), "librook_cffex_md.so.1");
}

}  // namespace
