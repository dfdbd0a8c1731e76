fn main() {
    cc::Build::new().file("twice.c").file("square.c").compile("kvcalc");
}
