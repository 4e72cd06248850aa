/*
 * Hands the command line to sap::programMain and returns its result as the exit status.
 */
#include "sapLink/App.h"

int main(int argc, char** argv)
{
    return sap::programMain(argc, argv);
}
