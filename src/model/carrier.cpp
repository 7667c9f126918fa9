// The scoring context's names: the measures and the kinds of similarity files.
#include "model/carrier.hpp"

namespace kovra {

const char* measure_name(measure_kind measure) {
  switch (measure) {
    case measure_kind::ec:
      return "EC";
    case measure_kind::ics:
      return "ICS";
    case measure_kind::s3:
      break;
  }
  return "S3";
}

const char* similarity_kind_name(similarity_kind kind) {
  switch (kind) {
    case similarity_kind::matrix:
      return "dense matrix";
    case similarity_kind::pairs:
      return "pair list";
    case similarity_kind::blast:
      break;
  }
  return "BLAST tabular";
}

}  // namespace kovra
