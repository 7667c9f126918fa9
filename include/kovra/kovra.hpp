// kovra as a library: what a program needs to align, read, evaluate and compare networks without
// the command line. Every call works on data in memory or on files, writes no file, prints
// nothing, installs no signal handler and never ends the process: errors are thrown as
// kovra::error (the message, with file:line, and the exit status the command line would take),
// lines for the user go to a message_sink, and a stop_token ends a long call early.
//
//   align            search/align.hpp      the search: networks and scoring in, best alignment out
//   search_settings  search/search_settings.hpp  every default and tunable of a search
//   network_read     io/formats.hpp        every network format kovra reads, by name and content
//   graph_from_name_pairs, carrier_create, carrier_from_triples   networks and similarities
//   partial_alignment_read, alignment_text  alignment files
//   evaluate_table, consensus_table  eval/evaluate.hpp  the --evaluate and --consensus tables
#pragma once

#include "base/kovra.hpp"
#include "eval/evaluate.hpp"
#include "io/alignment_files.hpp"
#include "io/annotation_files.hpp"
#include "io/formats.hpp"
#include "io/network_files.hpp"
#include "io/similarity_files.hpp"
#include "model/graph.hpp"
#include "search/align.hpp"
#include "search/search_settings.hpp"
