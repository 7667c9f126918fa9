// Tests of the database-export and table readers and of the choice among every network format:
// small fixtures of STRING links (plain, detailed, full), BioGRID TAB3, PSI-MITAB 2.5 and 2.7 and
// tables, written here from the columns their documentation lists; what each keeps, what it
// leaves out and says so, --min-score, --id-column, --keep-genetic, and every refusal with the
// file and line. The README section on users' own data is run as written on such fixtures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <limits>
#include <string>
#include <vector>

#include "io/formats.hpp"
#include "io/network_files.hpp"
#include "cli/modes.hpp"
#include "test_support.hpp"

using namespace kovra;

namespace {

using kvtest::read_file;
using kvtest::temp_dir;
using kvtest::write_file;
using kvtest::write_gz;

std::string tabs(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) (line += i > 0 ? "\t" : "") += fields[i];
  return line + "\n";
}

// ---- BioGRID TAB3: 37 tab-separated columns, "-" where a value is missing ----

const std::vector<std::string> kBiogridColumns = {"#BioGRID Interaction ID",
                                                  "Entrez Gene Interactor A",
                                                  "Entrez Gene Interactor B",
                                                  "BioGRID ID Interactor A",
                                                  "BioGRID ID Interactor B",
                                                  "Systematic Name Interactor A",
                                                  "Systematic Name Interactor B",
                                                  "Official Symbol Interactor A",
                                                  "Official Symbol Interactor B",
                                                  "Synonyms Interactor A",
                                                  "Synonyms Interactor B",
                                                  "Experimental System",
                                                  "Experimental System Type",
                                                  "Author",
                                                  "Publication Source",
                                                  "Organism ID Interactor A",
                                                  "Organism ID Interactor B",
                                                  "Throughput",
                                                  "Score",
                                                  "Modification",
                                                  "Qualifications",
                                                  "Tags",
                                                  "Source Database",
                                                  "SWISS-PROT Accessions Interactor A",
                                                  "TREMBL Accessions Interactor A",
                                                  "REFSEQ Accessions Interactor A",
                                                  "SWISS-PROT Accessions Interactor B",
                                                  "TREMBL Accessions Interactor B",
                                                  "REFSEQ Accessions Interactor B",
                                                  "Ontology Term IDs",
                                                  "Ontology Term Names",
                                                  "Ontology Term Categories",
                                                  "Ontology Term Qualifier IDs",
                                                  "Ontology Term Qualifier Names",
                                                  "Ontology Term Types",
                                                  "Organism Name Interactor A",
                                                  "Organism Name Interactor B"};

struct biogrid_interactor {
  const char* entrez;
  const char* systematic;
  const char* symbol;
  const char* swissprot;
  const char* organism;
};

std::string biogrid_row(int id, const biogrid_interactor& a, const biogrid_interactor& b,
                        const char* system, const char* type, const char* score = "-") {
  std::map<std::string, std::string> v = {{"#BioGRID Interaction ID", std::to_string(id)},
                                          {"Entrez Gene Interactor A", a.entrez},
                                          {"Entrez Gene Interactor B", b.entrez},
                                          {"Systematic Name Interactor A", a.systematic},
                                          {"Systematic Name Interactor B", b.systematic},
                                          {"Official Symbol Interactor A", a.symbol},
                                          {"Official Symbol Interactor B", b.symbol},
                                          {"Experimental System", system},
                                          {"Experimental System Type", type},
                                          {"Author", "Doe J (2020)"},
                                          {"Publication Source", "PUBMED:123"},
                                          {"Organism ID Interactor A", a.organism},
                                          {"Organism ID Interactor B", b.organism},
                                          {"Throughput", "Low Throughput"},
                                          {"Score", score},
                                          {"Source Database", "BIOGRID"},
                                          {"SWISS-PROT Accessions Interactor A", a.swissprot},
                                          {"SWISS-PROT Accessions Interactor B", b.swissprot}};
  std::vector<std::string> fields;
  for (const std::string& c : kBiogridColumns) fields.push_back(v.count(c) ? v[c] : "-");
  return tabs(fields);
}

const biogrid_interactor kAct1 = {"850504", "YFL039C", "ACT1", "P60010", "559292"};
const biogrid_interactor kCof1 = {"850748", "YLL050C", "COF1", "Q03048|P0CX", "559292"};
const biogrid_interactor kSrv2 = {"856010", "YNL138W", "SRV2", "P17555", "559292"};
const biogrid_interactor kPfy1 = {"851193", "YOR122C", "PFY1", "-", "559292"};
const biogrid_interactor kHuman = {"60", "-", "ACTB", "P60709", "9606"};

// Three physical interactions (one listed twice, once each way), one genetic, one with a human
// protein, one whose SWISS-PROT accession is missing.
std::string biogrid_yeast() {
  return tabs(kBiogridColumns) + biogrid_row(1, kAct1, kCof1, "Affinity Capture-MS", "physical") +
         biogrid_row(2, kCof1, kAct1, "Two-hybrid", "physical") +
         biogrid_row(3, kCof1, kSrv2, "Reconstituted Complex", "physical") +
         biogrid_row(4, kAct1, kSrv2, "Synthetic Lethality", "genetic") +
         biogrid_row(5, kAct1, kHuman, "Two-hybrid", "physical") +
         biogrid_row(6, kSrv2, kPfy1, "Co-crystal Structure", "physical");
}

// A high-throughput set with scores, some rows without one ("-"), a self-interaction and a pair
// listed twice.
std::string biogrid_scored() {
  return tabs(kBiogridColumns) +
         biogrid_row(1, kAct1, kCof1, "Affinity Capture-MS", "physical", "0.92") +
         biogrid_row(2, kCof1, kSrv2, "Affinity Capture-MS", "physical", "0.35") +
         biogrid_row(3, kSrv2, kPfy1, "Two-hybrid", "physical") +
         biogrid_row(4, kAct1, kAct1, "Two-hybrid", "physical") +
         biogrid_row(5, kCof1, kAct1, "Affinity Capture-MS", "physical", "0.71");
}

// ---- PSI-MITAB: 15 columns (2.5), 42 (2.7) ----

std::vector<std::string> mitab_fields(const char* a, const char* b, const char* taxon_a,
                                      const char* taxon_b, std::size_t columns) {
  std::vector<std::string> fields = {a,
                                     b,
                                     "intact:EBI-1|uniprotkb:ACT_YEAST",
                                     "-",
                                     "psi-mi:act1_yeast(display_long)",
                                     "-",
                                     "psi-mi:\"MI:0018\"(two hybrid)",
                                     "Doe et al. (2020)",
                                     "pubmed:123|imex:IM-1",
                                     taxon_a,
                                     taxon_b,
                                     "psi-mi:\"MI:0915\"(physical association)",
                                     "psi-mi:\"MI:0469\"(IntAct)",
                                     "intact:EBI-99",
                                     "intact-miscore:0.56"};
  fields.resize(columns, "-");
  return fields;
}

std::string mitab_row(const char* a, const char* b, const char* taxon_a, const char* taxon_b,
                      std::size_t columns) {
  return tabs(mitab_fields(a, b, taxon_a, taxon_b, columns));
}

const char* const kMitabHeader25 =
    "#ID(s) interactor A\tID(s) interactor B\tAlt. ID(s) interactor A\tAlt. ID(s) interactor B\t"
    "Alias(es) interactor A\tAlias(es) interactor B\tInteraction detection method(s)\t"
    "Publication 1st author(s)\tPublication Identifier(s)\tTaxid interactor A\t"
    "Taxid interactor B\tInteraction type(s)\tSource database(s)\tInteraction identifier(s)\t"
    "Confidence value(s)\n";

const char* const kYeastTaxon = "taxid:559292(yeast)|taxid:559292(\"Saccharomyces cerevisiae\")";
const char* const kHumanTaxon = "taxid:9606(human)|taxid:9606(Homo sapiens)";

std::string mitab_intact() {
  return kMitabHeader25 +
         mitab_row("uniprotkb:P60010", "uniprotkb:Q03048", kYeastTaxon, kYeastTaxon, 15) +
         mitab_row("uniprotkb:Q03048", "uniprotkb:P17555|intact:EBI-5", kYeastTaxon, kYeastTaxon,
                   15) +
         mitab_row("uniprotkb:P60010", "uniprotkb:P60709", kYeastTaxon, kHumanTaxon, 15) +
         mitab_row("-", "uniprotkb:P17555", kYeastTaxon, kYeastTaxon, 15);
}

// BioGRID's PSI-MITAB: database names with a space, no header line, 2.7's 42 columns.
std::string mitab_biogrid() {
  return mitab_row("entrez gene/locuslink:850504", "entrez gene/locuslink:850748", "taxid:559292",
                   "taxid:559292", 42) +
         mitab_row("entrez gene/locuslink:850748", "entrez gene/locuslink:856010", "taxid:559292",
                   "taxid:559292", 42);
}

// One piece of evidence between two yeast proteins: its detection method (column 7), interaction
// type (column 12) and, from 2.6 on, whether it is negative (column 36).
std::string mitab_evidence(const char* a, const char* b, const char* method, const char* type,
                           std::size_t columns = 42, const char* negative = "false") {
  std::vector<std::string> fields =
      mitab_fields(a, b, "taxid:559292(yeast)", "taxid:559292(yeast)", columns);
  fields[6] = method;
  fields[11] = type;
  if (columns >= 36) fields[35] = negative;
  return tabs(fields);
}

const char* const kTwoHybrid = "psi-mi:\"MI:0018\"(two hybrid)";
const char* const kCoip = "psi-mi:\"MI:0019\"(coimmunoprecipitation)";
const char* const kInterference = "psi-mi:\"MI:0254\"(genetic interference)";

// IntAct and BioGRID evidence as their PSI-MITAB 2.7 exports write it: physical kinds of
// interaction kept (association, direct interaction, colocalization), genetic kinds left out,
// one negative result, one self-interaction and one pair given twice.
std::string mitab_evidence_27() {
  return mitab_evidence("uniprotkb:P1", "uniprotkb:P2", kTwoHybrid,
                        "psi-mi:\"MI:0915\"(physical association)") +
         mitab_evidence("uniprotkb:P2", "uniprotkb:P3", kCoip,
                        "psi-mi:\"MI:0407\"(direct interaction)") +
         mitab_evidence("uniprotkb:P3", "uniprotkb:P4", "psi-mi:\"MI:0428\"(imaging technique)",
                        "psi-mi:\"MI:0403\"(colocalization)") +
         mitab_evidence("uniprotkb:P2", "uniprotkb:P1", kCoip,
                        "psi-mi:\"MI:0915\"(physical association)") +
         mitab_evidence("uniprotkb:P4", "uniprotkb:P4", kTwoHybrid,
                        "psi-mi:\"MI:0407\"(direct interaction)") +
         mitab_evidence("uniprotkb:P1", "uniprotkb:P5", kInterference,
                        "psi-mi:\"MI:0794\"(synthetic genetic interaction defined by inequality)") +
         mitab_evidence("uniprotkb:P1", "uniprotkb:P6", kInterference,
                        "psi-mi:\"MI:0796\"(suppressive genetic interaction defined by "
                        "inequality)") +
         mitab_evidence("uniprotkb:P5", "uniprotkb:P6", kInterference,
                        "psi-mi:\"MI:0799\"(additive genetic interaction defined by inequality)") +
         mitab_evidence("uniprotkb:P2", "uniprotkb:P6", kInterference, "-") +
         mitab_evidence("uniprotkb:P3", "uniprotkb:P5", kTwoHybrid,
                        "psi-mi:\"MI:0915\"(physical association)", 42, "true");
}

// The same kinds in PSI-MITAB 2.5, which has no column for negative results.
std::string mitab_evidence_25() {
  return kMitabHeader25 +
         mitab_evidence("uniprotkb:P1", "uniprotkb:P2", kTwoHybrid,
                        "psi-mi:\"MI:0915\"(physical association)", 15) +
         mitab_evidence("uniprotkb:P2", "uniprotkb:P3", kInterference,
                        "psi-mi:\"MI:0208\"(genetic interaction)", 15) +
         mitab_evidence("uniprotkb:P3", "uniprotkb:P4", kTwoHybrid, "-", 15);
}

// ---- STRING links: space-separated, every pair listed both ways ----

std::string string_links(const std::string& header_middle, int channels) {
  std::string text = "protein1 protein2" + header_middle + " combined_score\n";
  const char* rows[][3] = {{"4932.YFL039C", "4932.YLL050C", "999"},
                           {"4932.YLL050C", "4932.YNL138W", "700"},
                           {"4932.YNL138W", "4932.YOR122C", "410"},
                           {"4932.YOR122C", "4932.YFL039C", "150"}};
  for (const auto& r : rows) {
    for (int way = 0; way < 2; ++way) {
      text += way == 0 ? std::string(r[0]) + " " + r[1] : std::string(r[1]) + " " + r[0];
      for (int c = 0; c < channels; ++c) text += " 0";
      text += std::string(" ") + r[2] + "\n";
    }
  }
  return text;
}

const std::string kDetailed =
    " neighborhood fusion cooccurence coexpression experimental database"
    " textmining";
const std::string kFull =
    " neighborhood neighborhood_transferred fusion cooccurence homology coexpression"
    " coexpression_transferred experiments experiments_transferred database"
    " database_transferred textmining textmining_transferred";

std::vector<std::string> names_by_number(const graph& g) {
  std::vector<std::string> names;
  for (const vertex& v : g.vertices_by_number) names.push_back(v.name);
  return names;
}

// Reads path as a run does; returns the graph, with the summary and standard error.
std::unique_ptr<graph> read_network(const std::string& path, const network_options& options,
                                    std::string& summary, std::string* err = nullptr) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  std::unique_ptr<graph> g = network_read(path, options, summary, terminal_messages());
  ::testing::internal::GetCapturedStdout();
  std::string e = ::testing::internal::GetCapturedStderr();
  if (err != nullptr) *err = e;
  return g;
}

struct format_case {
  const char* name;  // test name
  const char* file;
  std::string text;
  network_options options;
  std::vector<std::string> names;  // by number
  int32_t edges;                   // distinct
  std::string summary;             // after "<path>: "
};

class NetworkFormat : public ::testing::TestWithParam<format_case> {};

TEST_P(NetworkFormat, ReadsWhatTheFormatDefines) {
  const format_case& c = GetParam();
  temp_dir dir;
  const std::string path = (dir.path / c.file).string();
  if (path.ends_with(".gz")) {
    write_gz(path, c.text);
  } else {
    write_file(path, c.text);
  }
  std::string summary, err;
  std::unique_ptr<graph> g = read_network(path, c.options, summary, &err);
  EXPECT_EQ(names_by_number(*g), c.names);
  EXPECT_EQ(g->edge_count, c.edges);
  EXPECT_EQ(summary, path + ": " + c.summary);
  EXPECT_NE(err.find(summary + "\n"), std::string::npos) << err;
}

network_options plain() {
  return network_options{};
}

network_options min_score(double n) {
  network_options o;
  o.min_score = n;
  return o;
}

network_options id_column(const char* name) {
  network_options o;
  o.id_column = name;
  return o;
}

network_options genetic_too() {
  network_options o;
  o.keep_genetic = true;
  return o;
}

const std::vector<std::string> kStringNames = {"4932.YFL039C", "4932.YLL050C", "4932.YNL138W",
                                               "4932.YOR122C"};

INSTANTIATE_TEST_SUITE_P(
    Exports, NetworkFormat,
    ::testing::Values(
        format_case{"StringLinks", "4932.protein.links.v12.0.txt", string_links("", 0), plain(),
                    kStringNames, 4,
                    "STRING links, 8 links between 4 proteins (4 edges, 4 repeats merged); nothing "
                    "left out."},
        format_case{"StringLinksHighConfidence",
                    "4932.protein.links.v12.0.txt.gz",
                    string_links("", 0),
                    min_score(700),
                    {"4932.YFL039C", "4932.YLL050C", "4932.YNL138W"},
                    2,
                    "STRING links, 4 links between 3 proteins (2 edges, 2 repeats merged); left "
                    "out 4 scored below 700."},
        format_case{"StringDetailed", "links.detailed.txt", string_links(kDetailed, 7),
                    min_score(400), kStringNames, 3,
                    "STRING links (detailed), 6 links between 4 proteins (3 edges, 3 repeats "
                    "merged); left out 2 scored below 400."},
        format_case{"StringFull",
                    "links.full.txt.gz",
                    string_links(kFull, 13),
                    min_score(900),
                    {"4932.YFL039C", "4932.YLL050C"},
                    1,
                    "STRING links (full), 2 links between 2 proteins (1 edge, 1 repeat merged); "
                    "left out 6 scored below 900."},
        format_case{"BiogridSymbols",
                    "BIOGRID-ORGANISM-yeast.tab3.txt",
                    biogrid_yeast(),
                    plain(),
                    {"ACT1", "COF1", "SRV2", "PFY1"},
                    3,
                    "BioGRID TAB3, 4 physical interactions between 4 proteins (3 edges, 1 repeat "
                    "merged); left out 1 "
                    "genetic and 1 between organisms."},
        format_case{
            "BiogridMissingSymbol",
            "yeast.tab3.txt",
            biogrid_yeast() + biogrid_row(8, kAct1, {"851230", "YAL001C", "-", "-", "559292"},
                                          "Two-hybrid", "physical"),
            plain(),
            {"ACT1", "COF1", "SRV2", "PFY1"},
            3,
            "BioGRID TAB3, 4 physical interactions between 4 proteins (3 edges, 1 repeat "
            "merged); left out 1 "
            "genetic, 1 between organisms and 1 without an Official Symbol identifier."},
        format_case{"BiogridSystematicNames",
                    "yeast.tab3",
                    biogrid_yeast(),
                    id_column("systematic name"),
                    {"YFL039C", "YLL050C", "YNL138W", "YOR122C"},
                    3,
                    "BioGRID TAB3, 4 physical interactions between 4 proteins (3 edges, 1 repeat "
                    "merged); left out 1 "
                    "genetic and 1 between organisms."},
        format_case{"BiogridSwissProt",
                    "yeast.tab3.txt.gz",
                    biogrid_yeast(),
                    id_column("SWISS-PROT Accessions Interactor A"),
                    {"P60010", "Q03048", "P17555"},
                    2,
                    "BioGRID TAB3, 3 physical interactions between 3 proteins (2 edges, 1 repeat "
                    "merged); left out 1 "
                    "genetic, 1 between organisms and 1 without a SWISS-PROT Accessions "
                    "identifier."},
        format_case{"BiogridGeneticToo",
                    "yeast.tab3.txt",
                    biogrid_yeast(),
                    genetic_too(),
                    {"ACT1", "COF1", "SRV2", "PFY1"},
                    4,
                    "BioGRID TAB3, 5 physical and genetic interactions between 4 proteins (4 "
                    "edges, 1 repeat merged); left out 1 between organisms."},
        format_case{"MitabIntact",
                    "intact.txt",
                    mitab_intact(),
                    plain(),
                    {"P60010", "Q03048", "P17555"},
                    2,
                    "PSI-MITAB 2.5, 2 physical interactions between 3 proteins; left out 1 between "
                    "taxa "
                    "and 1 without an identifier."},
        format_case{"MitabBiogridWithoutHeader",
                    "yeast.mitab.gz",
                    mitab_biogrid(),
                    plain(),
                    {"850504", "850748", "856010"},
                    2,
                    "PSI-MITAB 2.7, 2 physical interactions between 3 proteins; nothing left "
                    "out."}),
    [](const ::testing::TestParamInfo<format_case>& info) { return info.param.name; });

network_options scored_genetic(double n) {
  network_options o = min_score(n);
  o.keep_genetic = true;
  return o;
}

INSTANTIATE_TEST_SUITE_P(
    Filters, NetworkFormat,
    ::testing::Values(
        format_case{"MitabPhysicalOnly",
                    "intact.mitab27.txt",
                    mitab_evidence_27(),
                    plain(),
                    {"P1", "P2", "P3", "P4"},
                    3,
                    "PSI-MITAB 2.7, 4 physical interactions between 4 proteins (3 edges, 1 "
                    "repeat merged); left out 4 genetic, 1 negative and 1 self-interaction."},
        format_case{"MitabGeneticToo",
                    "intact.mitab27.txt",
                    mitab_evidence_27(),
                    genetic_too(),
                    {"P1", "P2", "P3", "P4", "P5", "P6"},
                    7,
                    "PSI-MITAB 2.7, 8 physical and genetic interactions between 6 proteins (7 "
                    "edges, 1 repeat merged); left out 1 negative and 1 self-interaction."},
        format_case{"Mitab25ByTypeThenMethod",
                    "mint.txt",
                    mitab_evidence_25(),
                    plain(),
                    {"P1", "P2", "P3", "P4"},
                    2,
                    "PSI-MITAB 2.5, 2 physical interactions between 4 proteins; left out 1 "
                    "genetic."},
        format_case{"MitabHasNoScores",
                    "intact.mitab27.txt",
                    mitab_evidence_27(),
                    scored_genetic(0.5),
                    {"P1", "P2", "P3", "P4", "P5", "P6"},
                    7,
                    "PSI-MITAB 2.7, 8 physical and genetic interactions between 6 proteins (7 "
                    "edges, 1 repeat merged); left out 1 negative and 1 self-interaction; no "
                    "scores: all interactions kept."},
        format_case{"BiogridScoreColumn",
                    "scored.tab3.txt",
                    biogrid_scored(),
                    min_score(0.5),
                    {"ACT1", "COF1", "SRV2", "PFY1"},
                    2,
                    "BioGRID TAB3, 3 physical interactions between 4 proteins (2 edges, 1 repeat "
                    "merged); left out 1 self-interaction and 1 scored below 0.5; kept 1 without "
                    "a score."},
        format_case{"BiogridWithoutScores",
                    "b.txt",
                    biogrid_yeast(),
                    min_score(1),
                    {"ACT1", "COF1", "SRV2", "PFY1"},
                    3,
                    "BioGRID TAB3, 4 physical interactions between 4 proteins (3 edges, 1 repeat "
                    "merged); left out 1 genetic and 1 between organisms; no scores: all "
                    "interactions kept."},
        format_case{"EdgeListWithoutScores",
                    "net.el",
                    "a b 0.5\n",
                    min_score(1),
                    {"a", "b"},
                    1,
                    "no scores: all interactions kept."},
        format_case{"GwWithoutScores",
                    "net.gw",
                    "LEDA.GRAPH\nstring\nshort\n-2\n2\n|{A}|\n|{B}|\n1\n1 2 0 |{}|\n",
                    min_score(700),
                    {"A", "B"},
                    1,
                    "no scores: all interactions kept."}),
    [](const ::testing::TestParamInfo<format_case>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Tables, NetworkFormat,
    ::testing::Values(
        // a byte-order mark, CRLF ends, a quoted name holding a comma, a weight column
        format_case{"CsvWithHeader",
                    "net.csv",
                    "\xEF\xBB\xBFsource,target,weight\r\n\"Cdc28, Cln2\",Sic1,0.9\r\nSic1,Cdh1,"
                    "0.2\r\nCdh1,\"Cdc28, Cln2\",0.75\r\n",
                    min_score(0.5),
                    {"Cdc28, Cln2", "Sic1", "Cdh1"},
                    2,
                    "comma-separated table with a header line (source, target, weight), 2 "
                    "interactions between 3 proteins; left out 1 scored below 0.5."},
        format_case{"CsvWithoutHeader",
                    "net.csv",
                    "a,b\n\"b\",c\n# note\nc , a\n",
                    plain(),
                    {"a", "b", "c"},
                    3,
                    "comma-separated table, 3 interactions between 3 proteins; nothing left "
                    "out."},
        // names with spaces, held by tabs
        format_case{"TsvWithHeader",
                    "net.tsv",
                    "Node1\tNode2\nsp A\tsp B\nsp B\tC\n",
                    plain(),
                    {"sp A", "sp B", "C"},
                    2,
                    "table with a header line (Node1, Node2), 2 interactions between 3 proteins; "
                    "nothing left out."},
        // STRING's own network export: a header written as a comment, a score column
        format_case{"StringWebExport",
                    "string_interactions.tsv",
                    "#node1\tnode2\tnode1_string_id\tnode2_string_id\tcombined_score\n"
                    "ACT1\tCOF1\t4932.YFL039C\t4932.YLL050C\t0.999\n"
                    "COF1\tSRV2\t4932.YLL050C\t4932.YNL138W\t0.41\n",
                    min_score(0.7),
                    {"ACT1", "COF1"},
                    1,
                    "table with a header line (node1, node2, node1_string_id, node2_string_id, "
                    "combined_score), 1 interaction between 2 proteins; left out 1 scored below "
                    "0.7."},
        format_case{"SpacesWithHeader",
                    "net.txt",
                    "gene1 gene2 score\nA B 3\nB C 1\n",
                    min_score(2),
                    {"A", "B"},
                    1,
                    "table with a header line (gene1, gene2, score), 1 interaction between 2 "
                    "proteins; left out 1 scored below 2."}),
    [](const ::testing::TestParamInfo<format_case>& info) { return info.param.name; });

// ---- Refusals: each names the file, the line and what was expected there ----

struct refusal_case {
  const char* name;
  const char* file;
  std::string text;
  network_options options;
  std::string message;  // "%s" stands for the path
};

class NetworkRefusal : public ::testing::TestWithParam<refusal_case> {};

TEST_P(NetworkRefusal, EndsTheRunWithTheReason) {
  const refusal_case& c = GetParam();
  temp_dir dir;
  const std::string path = (dir.path / c.file).string();
  write_file(path, c.text);
  std::string message = c.message;
  message.replace(message.find("%s"), 2, path);
  std::string summary;
  EXPECT_KV_ERROR(network_read(path, c.options, summary, terminal_messages()),
                  ::testing::EndsWith(message + "\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkRefusal,
    ::testing::Values(
        refusal_case{"TableRowWithOneName", "net.csv", "source,target\na,b\nc\n", plain(),
                     "Error reading network file: %s:3: expected two names (source and target) "
                     "separated by a comma, found \"c\""},
        refusal_case{"ScoreThatIsNoNumber", "net.tsv", "source\ttarget\tweight\na\tb\thigh\n",
                     min_score(1),
                     "Error reading network file: %s:2: expected a number in the weight column, "
                     "found \"a\\tb\\thigh\""},
        refusal_case{"RowWithoutItsScore", "net.tsv", "source\ttarget\tweight\na\tb\n",
                     min_score(1),
                     "Error reading network file: %s:2: expected 3 or more fields (source, "
                     "target, weight), found \"a\\tb\""},
        // STRING scores run to 1000; the full files start at 150.
        refusal_case{"MinScoreAboveEveryScore", "links.txt", string_links("", 0), min_score(1000),
                     "Option --min-score 1000 left no interactions in network file %s, which has "
                     "scores from 150 to 999."},
        refusal_case{"MinScoreOnAScaleToOne", "links.txt", string_links("", 0), min_score(0.7),
                     "Option --min-score 0.7 is below every score of network file %s, which has "
                     "scores from 150 to 999 on a scale to 1000: give --min-score 700 for 0.7 on "
                     "a scale to 1."},
        refusal_case{"MinScoreAboveEveryBiogridScore", "scored.tab3.txt", biogrid_scored(),
                     min_score(0.95),
                     "Option --min-score 0.95 left no interactions in network file %s, which has "
                     "scores from 0.35 to 0.92."},
        refusal_case{
            "BiogridScoreThatIsNoNumber", "scored.tab3.txt",
            tabs(kBiogridColumns) + biogrid_row(1, kAct1, kCof1, "Two-hybrid", "physical", "high"),
            min_score(0.5),
            "Error reading network file: %s:2: expected a number in the Score column, "
            "found \"1\\t850504\\t850748\\t-\\t-\\tYFL039C\\tYLL050C\\tACT1\\tCOF1\\t-\\t-\\tTwo-"
            "hybrid\\tphysical\\tDoe J (202...\""},
        refusal_case{"ZipArchive", "net.txt", std::string("PK\x03\x04\x14\0\0\0\x08\0", 10),
                     plain(), "File %s is a zip archive: unzip it first"},
        refusal_case{"UnknownIdColumn", "b.txt", biogrid_yeast(), id_column("Gene Name"),
                     "Network file %s has no columns \"Gene Name Interactor A\" and \"Gene Name "
                     "Interactor B\" for --id-column; its identifier columns are: Entrez Gene, "
                     "BioGRID ID, Systematic Name, Official Symbol, Synonyms, SWISS-PROT "
                     "Accessions, TREMBL Accessions, REFSEQ Accessions."},
        refusal_case{"MitabRowCut", "m.txt",
                     kMitabHeader25 + std::string("uniprotkb:P1\tuniprotkb:P2\t-\n"), plain(),
                     "Error reading network file: %s:2: expected 15 or more tab-separated "
                     "columns (PSI-MITAB), found \"uniprotkb:P1\\tuniprotkb:P2\\t-\""},
        refusal_case{"CommentsOnly", "net.el", "# nothing here\n\n", plain(),
                     "Network file %s has no edges (wrong format?)"},
        refusal_case{"EmptyFile", "net.sif", "", plain(),
                     "Network file %s has no edges (wrong format?)"},
        refusal_case{
            "OnlyGeneticInteractions", "b.txt",
            tabs(kBiogridColumns) + biogrid_row(4, kAct1, kSrv2, "Dosage Rescue", "genetic"),
            plain(), "Network file %s has no edges (wrong format?)"},
        refusal_case{"GwVertexNamedTwice", "net.gw",
                     "LEDA.GRAPH\nstring\nshort\n-2\n3\n|{A}|\n|{B}|\n|{A}|\n1\n1 2 0 |{}|\n",
                     plain(),
                     "File format error in network file: %s:8: expected a name of its own "
                     "(vertex \"A\" is on line 6 already), found \"|{A}|\""},
        refusal_case{"LongLineIsCut", "net.el", "a b\n" + std::string(100, 'x') + "\n", plain(),
                     "Error reading network file: %s:2: expected two names separated by white "
                     "space, found \"" +
                         std::string(80, 'x') + "...\""}),
    [](const ::testing::TestParamInfo<refusal_case>& info) { return info.param.name; });

// The plain formats, without a header, read exactly as graph_read reads them, and say nothing.
TEST(NetworkRead, PlainFormatsReadAsBefore) {
  temp_dir dir;
  const std::map<std::string, std::string> files = {
      {"a.el", "# comment\nB A 0.5\nA C\n"},
      {"a.sif", "A pp B C\nC pp D\n"},
      {"a.gw", "LEDA.GRAPH\nstring\nshort\n-2\n2\n|{A}|\n|{B}|\n1\n1 2 0 |{}|\n"},
      {"source target.txt", "source1 target1\n"}};  // a first line of names that are no header
  for (const auto& [name, text] : files) {
    const std::string path = (dir.path / name).string();
    write_file(path, text);
    std::string summary, err;
    std::unique_ptr<graph> g = read_network(path, {}, summary, &err);
    ::testing::internal::CaptureStdout();
    std::unique_ptr<graph> plain = graph_read(path, terminal_messages());
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(names_by_number(*g), names_by_number(*plain)) << name;
    EXPECT_EQ(g->edge_count, plain->edge_count) << name;
    EXPECT_EQ(summary, "") << name;
    EXPECT_EQ(err, "") << name;
  }
}

TEST(NetworkRead, WithCommas) {
  EXPECT_EQ(with_commas(0), "0");
  EXPECT_EQ(with_commas(999), "999");
  EXPECT_EQ(with_commas(1000), "1,000");
  EXPECT_EQ(with_commas(24512), "24,512");
  EXPECT_EQ(with_commas(1234567), "1,234,567");
  EXPECT_EQ(with_commas(-1234567), "-1,234,567");
  EXPECT_EQ(with_commas(-999), "-999");
  EXPECT_EQ(with_commas(std::numeric_limits<long long>::min()), "-9,223,372,036,854,775,808");
}

// ---- The command line: the options, the summary on standard error and in the run record ----

TEST(NetworkOptions, RunSaysWhatItReadAndRecordsIt) {
  temp_dir dir;
  write_file(dir.path / "yeast.tab3.txt", biogrid_yeast());
  write_gz(dir.path / "4932.protein.links.txt.gz", string_links("", 0));
  const kvtest::run_result r =
      kvtest::run_in(dir.path, {"-G", "yeast.tab3.txt", "-H", "4932.protein.links.txt.gz", "-m",
                                "S3", "-p", "4", "-n", "1", "-s", "1", "-o", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string biogrid =
      "yeast.tab3.txt: BioGRID TAB3, 4 physical interactions between 4 proteins (3 edges, 1 "
      "repeat merged); left out 1 genetic and 1 between organisms.\n";
  const std::string string =
      "4932.protein.links.txt.gz: STRING links, 8 links between 4 proteins (4 edges, 4 repeats "
      "merged); nothing left out.\n";
  EXPECT_NE(r.err.find(biogrid), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(string), std::string::npos) << r.err;
  const std::string record = read_file(dir.path / "out_run.txt");
  EXPECT_NE(record.find("source network: yeast.tab3.txt (4 vertices, 3 edges)\n" + biogrid),
            std::string::npos)
      << record;
  EXPECT_NE(record.find(string), std::string::npos) << record;
}

TEST(NetworkOptions, LongOptionsReachTheReaders) {
  temp_dir dir;
  write_file(dir.path / "yeast.tab3.txt", biogrid_yeast());
  write_file(dir.path / "links.txt", string_links("", 0));
  const kvtest::args_t common = {"-m", "S3", "-p", "4", "-n", "1", "-s", "1", "-o", "out"};
  auto run = [&](kvtest::args_t args) {
    args.insert(args.end(), common.begin(), common.end());
    return kvtest::run_in(dir.path, args);
  };
  kvtest::run_result r = run({"-G", "links.txt", "-H", "links.txt", "--min-score", "700"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Graph links.txt read. 3 vertices, 2 edges."), std::string::npos) << r.out;
  r = run({"-G", "yeast.tab3.txt", "-H", "yeast.tab3.txt", "--keep-genetic", "--id-column",
           "Entrez Gene"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Graph yeast.tab3.txt read. 4 vertices, 4 edges."), std::string::npos)
      << r.out;
  EXPECT_NE(read_file(dir.path / "out_final_alignment.txt").find("850504 "), std::string::npos);
  for (const char* bad : {"high", "", "7x"}) {
    r = run({"-G", "links.txt", "-H", "links.txt", "--min-score", bad});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_EQ(r.err, "Option --min-score needs a number, not \"" + std::string(bad) + "\".\n")
        << bad;
  }
}

// The modes that score given alignments read the networks as a run does, options included.
TEST(NetworkOptions, EvaluateReadsNetworksAsARunDoes) {
  temp_dir dir;
  write_file(dir.path / "links.txt", string_links("", 0));
  write_file(dir.path / "aln.txt",
             "4932.YFL039C 4932.YFL039C\n4932.YLL050C 4932.YLL050C\n4932.YNL138W 4932.YNL138W\n");
  for (const char* mode : {"--evaluate", "--consensus"}) {
    const kvtest::run_result r = kvtest::run_in(
        dir.path, {mode, "aln.txt", "-G", "links.txt", "-H", "links.txt", "--min-score", "700"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Both networks, each said once.
    const std::string said =
        "Graph links.txt read. 3 vertices, 2 edges.\nlinks.txt: STRING links, 4 links between 3 "
        "proteins (2 edges, 2 repeats merged); left out 4 scored below 700.\n";
    EXPECT_EQ(r.err, said + said);
  }
}

// Names with spaces are written between tabs, so that the output files read back whole.
TEST(NetworkOptions, OutputsOfNamesWithSpacesUseTabs) {
  temp_dir dir;
  write_file(dir.path / "a.tsv", "node1\tnode2\nsp A\tsp B\nsp B\tC\n");
  write_file(dir.path / "b.tsv", "node1\tnode2\nsp A\tsp B\nsp B\tC\nC\tD\n");
  const kvtest::args_t common = {"-G", "a.tsv", "-H", "b.tsv", "-m", "S3", "-p",
                                 "4",  "-n",    "3",  "-l",    "50", "-s", "2"};
  kvtest::args_t first = common;
  first.insert(first.end(), {"-o", "one"});
  kvtest::run_result r = kvtest::run_in(dir.path, first);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string alignment = read_file(dir.path / "one_final_alignment.txt");
  std::istringstream lines(alignment);
  std::vector<std::string> sources;
  for (std::string line; std::getline(lines, line);) {
    ASSERT_EQ(std::count(line.begin(), line.end(), '\t'), 1) << line;
    sources.push_back(line.substr(0, line.find('\t')));
  }
  EXPECT_EQ(sources, (std::vector<std::string>{"sp A", "sp B", "C"}));
  const std::string conserved = read_file(dir.path / "one_final_visualize.sif");
  EXPECT_EQ(conserved.find(" i "), std::string::npos) << conserved;
  EXPECT_NE(conserved.find("\ti\t"), std::string::npos) << conserved;
  write_file(dir.path / "list.txt", "one_final_alignment.txt\n");
  kvtest::args_t again = common;
  again.erase(again.end() - 6, again.end() - 2);  // -n 3 -l 50 give way to the values below
  again.insert(again.end(), {"-o", "two", "-i", "list.txt", "-l", "0", "-n", "0"});
  r = kvtest::run_in(dir.path, again);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.path / "two_final_alignment.txt"), alignment);
  // --evaluate reads the three pairs too.
  r = kvtest::run_in(dir.path,
                     {"--evaluate", "one_final_alignment.txt", "-G", "a.tsv", "-H", "b.tsv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("one_final_alignment.txt\t3\t1.000000\t"), std::string::npos) << r.out;
}

// ---- The README's section on users' own data runs as written ----

// The fixture a README command names, by the kind of file its name shows.
std::string fixture_for(const std::string& name) {
  const bool human = name.find("9606") != std::string::npos ||
                     name.find("Homo_sapiens") != std::string::npos ||
                     name.find("human") != std::string::npos;
  if (name.find("protein.links") != std::string::npos) {
    std::string text = string_links("", 0);
    if (human) text += "9606.P1 9606.P2 950\n9606.P2 9606.P1 950\n";
    return text;
  }
  if (name.find(".tab3.") != std::string::npos) {
    std::string text = biogrid_yeast();
    if (human) {
      const biogrid_interactor actb = {"60", "-", "ACTB", "P60709", "559292"};
      text += biogrid_row(7, actb, kAct1, "Two-hybrid", "physical");
    }
    return text;
  }
  if (name.find("mitab") != std::string::npos) {
    std::string text = mitab_intact();
    if (human) {
      text += mitab_row("uniprotkb:P60709", "uniprotkb:P60010", kYeastTaxon, kYeastTaxon, 15);
    }
    return text;
  }
  return "";
}

TEST(Readme, YourOwnDataRunsAsWritten) {
  std::ifstream in(std::string(KOVRA_SOURCE_DIR) + "/README.md");
  std::string line;
  bool in_section = false, in_block = false;
  std::vector<std::string> commands;
  while (std::getline(in, line)) {
    if (line.starts_with("## ")) in_section = line == "## Your own data";
    if (!in_section) continue;
    if (line.starts_with("```")) {
      in_block = !in_block && line == "```sh";
      continue;
    }
    if (in_block && !line.empty()) commands.push_back(line);
  }
  ASSERT_GE(commands.size(), 3u) << "no commands found in the README section";
  temp_dir dir;
  int aligned = 0;
  std::vector<std::string> networks;  // the fixtures the command names
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    std::string shell = kvtest::with_short_budget(command);
    if (command.starts_with("kovra ")) {
      ++aligned;
      std::istringstream words(command);
      for (std::string option, word; words >> word; option = word) {
        if (option != "-G" && option != "-H") continue;
        const std::string text = fixture_for(word);
        ASSERT_FALSE(text.empty()) << "no fixture for " << word;
        networks.push_back(word);
        if (word.ends_with(".gz")) {
          write_gz(dir.path / word, text);
        } else {
          write_file(dir.path / word, text);
        }
      }
      shell = kvtest::quote(KOVRA_BINARY) + shell.substr(5);
    }
    const kvtest::run_result r = kvtest::shell_in(dir.path, shell);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Each network was read as the export it is, and said so.
    for (const std::string& name : networks) {
      EXPECT_NE(r.err.find(name + ": "), std::string::npos) << name << "\n" << r.err;
    }
    networks.clear();
  }
  EXPECT_GE(aligned, 3);
}

}  // namespace
