// The texts with which a call of tolvanik, tolvanik_neighbours or tolvanik_affinity ends when its argument list is faulty.
#pragma once

namespace tolvanik {
namespace message {

constexpr const char* inputCount = "Eleven input arguments required";
constexpr const char* outputCount = "Too many output arguments";
constexpr const char* subgridSize = "Error in the size of the subgrid";
constexpr const char* indexClass = "Index pair shall be of type UINT32";
constexpr const char* indexRepresentation = "Wrong index representation";
constexpr const char* outOfMemory = "Not enough memory for the output matrix";

// The module's own checks, which keep a faulty call from reading or writing
// outside an array or from handing the host a malformed matrix.
constexpr const char* subgridDimensions = "Subgrid dimensions shall be non-empty real numeric arrays";
constexpr const char* indexLayout = "Index pair shall be real full arrays";
constexpr const char* imageClass = "Image shall be a real full array of type DOUBLE";
constexpr const char* imageDimensions = "Image shall be a two-dimensional array of one channel";
constexpr const char* subgridClass = "Subgrid shall be a real full array of type DOUBLE";
constexpr const char* rowClass = "Neighbour rows shall be a real full array of type INT32 or UINT32";
constexpr const char* scalarClass = "Distance limit and scales shall be non-empty numeric arrays";
constexpr const char* arraySize = "Input arrays shall have fewer than 2^31 elements";
constexpr const char* emptyImage = "Image shall have at least one row for a non-empty subgrid";
constexpr const char* listLength = "Index representation points past the end of the neighbour lists";
constexpr const char* listCapacity = "Index representation holds more entries than its last position";
constexpr const char* rowRange = "Neighbour rows shall lie between 0 and the subgrid size minus 1";

}  // namespace message

// The texts with which a call of tolvanik_neighbours ends when its arguments are faulty.
namespace neighbourMessage {

constexpr const char* tooManyInputs = "function called with too many inputs";
constexpr const char* tooManyOutputs = "function called with too many outputs";
// The MEX module's word for a call with fewer than four inputs, where the
// Octave-native one prints the usage as Octave does.
constexpr const char* usage =
    "Invalid call to tolvanik_neighbours.  Correct usage is: [subgrid, subRows, subCols, nbrIndex, nbrStart, "
    "nbrRow] = tolvanik_neighbours (M, N, STEP, RADIUS)";
constexpr const char* imageSize = "M and N shall be positive whole numbers";
constexpr const char* step = "STEP shall be a positive whole number";
constexpr const char* radius = "RADIUS shall be a finite number of at least 0";
constexpr const char* pixelCount = "the image shall have fewer than 2^31 pixels";
constexpr const char* entryCount = "more than 2^31 - 1 neighbour entries, the most that tolvanik takes";
// Where the lists came out other than counted; nothing is handed back then.
constexpr const char* miscounted = "the neighbour lists came out other than counted";
constexpr const char* outOfMemory = "Not enough memory for the neighbour lists";

}  // namespace neighbourMessage

// A lattice whose farthest neighbours lie more squared pixels apart than the
// weights' 32-bit distances hold: their weights would come from a wrapped
// distance, so such lists are refused for tolvanik_neighbours and
// tolvanik_affinity alike.
namespace neighbourMessage {

constexpr const char* farApart =
    "neighbours at a squared pixel distance above 2^31 - 1, beyond the weights' 32-bit arithmetic: STEP or RADIUS "
    "shall be smaller";

}  // namespace neighbourMessage
// The texts with which a call of tolvanik_affinity ends when its arguments are
// faulty; its counts, steps, radii and sizes take tolvanik_neighbours' texts.
namespace affinityMessage {

constexpr const char* usage =
    "Invalid call to tolvanik_affinity.  Correct usage is: [W, subgrid] = tolvanik_affinity (image, step, radius, "
    "unitDist2, sigmaDist, sigmaInt)";
constexpr const char* imageClass = "IMAGE shall be a real full numeric or logical array";
constexpr const char* emptyImage = "IMAGE shall have at least one row, one column and one channel";
constexpr const char* imageSize = "IMAGE shall have fewer than 2^31 elements";
constexpr const char* unitDist2 = "UNITDIST2 shall be a real number, not NaN";
constexpr const char* sigmaDist = "SIGMADIST shall be a finite number above 0";
constexpr const char* sigmaInt = "SIGMAINT shall be a finite number above 0";
// A scale whose square is too small to have a finite reciprocal (below about 7.5e-155).
constexpr const char* sigmaDistTiny = "SIGMADIST shall be large enough that 1 / (SIGMADIST * SIGMADIST) is finite";
constexpr const char* sigmaIntTiny = "SIGMAINT shall be large enough that 1 / (SIGMAINT * SIGMAINT) is finite";
// Followed by the numbers: "needs 23.1 GB, 20.4 GB left".
constexpr const char* outOfMemory = "Not enough memory for the neighbour lists and the weight matrix";
// The warnings for an image far from the scale of SIGMAINT: values that span
// far more (with the count of weights that came out 0), or so little that
// they hardly change a weight (with the most they take off one).
constexpr const char* scaleAboveWarning =
    "the image's values span %g (%g to %g), %g times SIGMAINT = %g; %lu of %lu weights are 0";
constexpr const char* scaleBelowWarning =
    "the image's values span %g (%g to %g), only %g times SIGMAINT = %g; they lower no weight by more than %.3g%%";
// The same for an image of several channels, whose span is the largest
// difference of two pixels' colours that the channels' own spans allow.
constexpr const char* scaleAboveColourWarning =
    "the image's values span %g over %llu channels (the largest colour difference they allow), %g times SIGMAINT = "
    "%g; %lu of %lu weights are 0";
constexpr const char* scaleBelowColourWarning =
    "the image's values span %g over %llu channels (the largest colour difference they allow), only %g times "
    "SIGMAINT = %g; they lower no weight by more than %.3g%%";
// Their id.
constexpr const char* scaleWarningId = "tolvanik:affinity:scale";
// The id of the warning for a SIGMADIST far below the subgrid's spacing.
constexpr const char* sigmaDistWarningId = "tolvanik:affinity:sigmaDist";
// The warning of an image with values that are not finite, with their
// counts, the weights that came out NaN (a NaN value, or Inf - Inf between
// two infinite ones), and those that came out 0 at an infinite value.
constexpr const char* nonFiniteWarning =
    "the image holds %llu non-finite values (%llu NaN, %llu Inf, %llu -Inf); %lu of %lu weights are NaN and %lu "
    "are 0 at those pixels";
// Its id.
constexpr const char* nonFiniteWarningId = "tolvanik:affinity:nonFinite";

}  // namespace affinityMessage

// The texts of the Python module's own refusals: arrays whose elements NumPy
// keeps in an order other than the module's, column-major.
namespace pythonMessage {

constexpr const char* imageOrder =
    "Image shall be contiguous in column-major order: pass image.T of a C-order image, or "
    "numpy.asfortranarray (image)";
constexpr const char* contiguous = "Input arrays shall be contiguous (numpy.ascontiguousarray for a 1-D array)";
constexpr const char* progress = "progress shall be None or a callable that takes a line of text";

}  // namespace pythonMessage
// The texts with which a segmentation ends where its graph gives none, as
// printf formats: the image's name, then the numbers in the order of the text.
namespace segmentMessage {

constexpr const char* segments = "SEGMENTS must be a whole number of at least 2";
constexpr const char* fewPixels = "%s has %llu subgrid pixels, fewer than the %u segments asked for";
constexpr const char* fewJoined = "%s has %llu subgrid pixels joined to others, fewer than the %u segments asked for";
constexpr const char* nanWeights = "the affinity matrix of %s has NaN weights in %llu columns (NaN pixels?)";
constexpr const char* negativeWeights = "the affinity matrix of %s has weights below 0 in %llu columns";
constexpr const char* notConverged =
    "the eigenvectors did not converge for %s; ask for fewer segments (now %u), give a larger \"sigmaInt\" (now %g), "
    "which joins more pixels, or take a larger step (now %llu)";
constexpr const char* notFinite = "the eigenvectors of %s have NaN or Inf";
constexpr const char* malformedGraph = "the affinity matrix of %s is not a sparse matrix of its subgrid's pixels";
constexpr const char* outOfMemory = "Not enough memory for the segmentation of %s";

}  // namespace segmentMessage

// The segmentation's progress lines, one per step done, as printf formats:
// the step and its numbers, then its seconds. A piece is named by pieceName,
// or by pieceRound where its segments are made again without the pixels of
// specks.
namespace progressLine {

constexpr const char* pieces = "pieces: %u pieces, %llu pixels set aside: %.2f s";
constexpr const char* pieceName = "piece %u of %u";
constexpr const char* pieceRound = "piece %u of %u, round %d";
constexpr const char* eigenvectors = "eigenvectors of %s (%llu pixels, %u vectors): %.2f s";
constexpr const char* eigenvectorsFactor = "eigenvectors of %s (%llu pixels, %u vectors): %.2f s, factor %.2f s";
constexpr const char* kmeans = "k-means of %s (%llu rows, %u clusters, %llu pixels in specks): %.2f s";
constexpr const char* setAside = "labels of the pixels set aside (%llu pixels): %.2f s";
// The steps of a large piece's eigenvectors by levels, before its eigenvectors' line.
constexpr const char* levels = "levels: %u, the coarsest of %u pixels: %.2f s";
constexpr const char* levelExact = "level %u of %u (%u pixels), exact eigenvectors: %.2f s";
constexpr const char* preconditioner = "preconditioner of the levels: %.2f s";
constexpr const char* levelRefined = "level %u of %u (%u pixels), %d iterations, residual %.1e: %.2f s";

}  // namespace progressLine
}  // namespace tolvanik
