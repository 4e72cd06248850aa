// A program whose only purpose is to carry a version resource with two translations, for the
// tests of the version reader.
int main()
{
    return 0;
}
